#include "BrivelCore/Runner/AgentStep.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {
namespace {

using Kind = AgentStep::Kind;

TEST(AgentStepTest, ToolKindFromTheFirstMatchingName) {
    struct Case {
        std::string name;
        Kind kind;
    };
    for (const Case& c : {Case{"TodoWrite", Kind::tool}, Case{"run_shell", Kind::run}, Case{"Bash", Kind::run},
                          Case{"terminal", Kind::run}, Case{"Grep", Kind::search}, Case{"Glob", Kind::search},
                          Case{"WebSearch", Kind::search}, Case{"readAndEdit", Kind::edit}, Case{"Write", Kind::edit},
                          Case{"delete_file", Kind::edit}, Case{"str_replace", Kind::edit}, Case{"Read", Kind::read},
                          Case{"LS", Kind::read}, Case{"list_dir", Kind::tool}, Case{"fetch", Kind::tool}}) {
        EXPECT_EQ(AgentStep::tool(c.name, {}).kind, c.kind) << c.name;
    }
}

TEST(AgentStepTest, ToolTextFromTheFirstDetail) {
    EXPECT_EQ(AgentStep::tool("Fetcher", JsonObject{{"query", "天气"}}), AgentStep(Kind::tool, "Fetcher 天气"));
    EXPECT_EQ(AgentStep::tool("Fetcher", {}), AgentStep(Kind::tool, "Fetcher"));
    EXPECT_EQ(AgentStep::tool("Read", JsonObject{{"command", ""}, {"path", "a.txt"}}), AgentStep(Kind::read, "a.txt"));
    EXPECT_EQ(AgentStep::tool("Bash", JsonObject{{"command", 3}, {"file_path", "b"}, {"name", "n"}}), AgentStep(Kind::run, "b"));
    EXPECT_EQ(AgentStep::tool("Grep", {}), AgentStep(Kind::search, "Grep"));
}

TEST(AgentStepTest, ShownForm) {
    const std::string folder = "/work/project";
    EXPECT_EQ(AgentStep(Kind::say, "改好了 **/work/project/src/a.cpp**  和\n  /work/project/b").shown(folder),
              AgentStep(Kind::say, "改好了 src/a.cpp 和 b"));
    // Bold markers stay in other kinds, and a folder without the following "/" stays.
    EXPECT_EQ(AgentStep(Kind::run, "grep '**' /work/project").shown(folder), AgentStep(Kind::run, "grep '**' /work/project"));
    EXPECT_EQ(AgentStep(Kind::say, " \t\n　").shown(folder), std::nullopt);
    EXPECT_EQ(AgentStep(Kind::say, "****").shown(folder), std::nullopt);
    const std::string exact(240, 'a');
    EXPECT_EQ(AgentStep(Kind::say, exact).shown(folder)->text, exact);
    EXPECT_EQ(AgentStep(Kind::say, exact + "好").shown(folder)->text, exact + "…");
    // A long text: a secret early on is masked, one far past what shows cannot show.
    std::string longText = "token=abcd1234efgh " + std::string(3000, 'x') + " ";
    for (int i = 0; i < 500; ++i) longText += "词 ";
    longText += "password=hunter2!";
    const auto cut = AgentStep(Kind::say, longText).shown(folder);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->text.starts_with("〔密码已隐去〕 xxx")) << cut->text.substr(0, 80);
    EXPECT_EQ(Text::characterCount(cut->text), 241u);
    // Masking that shrinks a long text below the step's length: the whole text is masked.
    const std::string key = "-----BEGIN PRIVATE KEY-----\n" + std::string(4000, 'A') + " \n-----END PRIVATE KEY-----\n好的 password=hunter2!";
    EXPECT_EQ(AgentStep(Kind::say, key).shown(folder), AgentStep(Kind::say, "〔密钥已隐去〕 好的 〔密码已隐去〕"));
    const auto masked = AgentStep(Kind::run, "curl -H 'Authorization: Bearer sk-abcdefghijklmnopqrstuvwxyz123456'").shown(folder);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->text.find("sk-abcdefghijklmnopqrstuvwxyz123456"), std::string::npos) << masked->text;
}

}  // namespace
}  // namespace brivel
