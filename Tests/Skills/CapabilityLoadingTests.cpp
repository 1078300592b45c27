/*
 * Loads capability modules from real folders on disk and checks their order, guide texts and
 * refusals. The good cases read a shared fixture tree; the others write small module folders into
 * a TemporaryFolder. Refusals pass through loadFailure, which turns the outcome of a load into one
 * string, so success and failure can sit in the same table.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// BRIVEL_FIXTURES is a macro the build must define. The tests only read this tree; the one that
// needs a broken module beside good ones copies it first.
const fs::path fixtures = fs::path(BRIVEL_FIXTURES) / "Capabilities" / "modules";

// Parent folders are made first because std::ofstream creates none. Binary mode keeps line ends
// and byte counts as given, which the 4000-byte guide limit depends on. The stream is a temporary,
// so the file is closed before the next statement loads it.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// An empty failure text means that no client error came, so it becomes "loaded", a value a table
// row can expect like any refusal sentence.
std::string loadFailure(const fs::path& folder) {
    const std::string failure = testing::clientError([&] { Capability::load(folder); });
    return failure.empty() ? "loaded" : failure;
}

TEST(CapabilityLoading, FixtureFolderLoadsInDutyOrder) {
    const std::vector<Capability> modules = Capability::load(fixtures);
    std::vector<std::string> ids;
    for (const Capability& module : modules) ids.push_back(module.id);
    // Duties by scalar value (HR, 产品, 市场, 研发); within 产品 the ready module first.
    EXPECT_EQ(ids, (std::vector<std::string>{"hr-interview", "weekly-report", "pricing-plan", "market-scan", "local-projects"}));
    EXPECT_EQ(modules[0].guide, "先问经历。");                 // GUIDE.md; SKILL.md ignored
    EXPECT_EQ(modules[4].guide, "按 SKILL.md 列出项目。");      // SKILL.md; GUIDE.md ignored
    EXPECT_EQ(modules[1].guide, "# 周报整理\n\n先列进展，再列风险。{团队}每周一交。{团队}");  // trimmed
    EXPECT_TRUE(modules[2].guide.empty());
    for (const Capability& module : modules) EXPECT_FALSE(module.version);

    // Placeholders: every occurrence, unknown keys untouched, approved texts never filled.
    Capability weekly = modules[1];
    // The guide holds {团队} twice and both are filled. {未知} has no value and stays, and the value
    // for 无 has no placeholder to go to.
    weekly.guide += "{未知}";
    EXPECT_EQ(weekly.filling({{"团队", "产品组"}, {"无", "x"}}).guide,
              "# 周报整理\n\n先列进展，再列风险。产品组每周一交。产品组{未知}");
    // A set version marks an approved text: filling then returns an equal module, even though 团队
    // has a value and the guide still has its placeholders.
    weekly.version = 2;
    EXPECT_EQ(weekly.filling({{"团队", "产品组"}}), weekly);
}

TEST(CapabilityLoading, EmptyAndPlainFoldersGiveNothing) {
    const TemporaryFolder folder("brivel-modules-");
    EXPECT_TRUE(Capability::load(folder.path()).empty());
    write(folder.path() / "notes.txt", "x");
    // Broken JSON on purpose: if the loader read this folder, the next load would throw instead of
    // giving an empty list.
    write(folder.path() / ".git" / "capability.json", "{");
    EXPECT_TRUE(Capability::load(folder.path()).empty());
    EXPECT_THROW(Capability::load(folder.path() / "missing"), fs::filesystem_error);  // the platform's own error
}

TEST(CapabilityLoading, EveryRefusalNamesItsFolder) {
    // Ends in a comma, so each row adds its remaining keys and the closing brace. The id must
    // equal the folder name m, as the "other id" row shows.
    const std::string head = R"({"id":"m","name":"方法","duty":"产品","purpose":"用途",)";
    const std::string guide4000(4000, 'g');
    // An empty json or guide means that file is not written. expected is "loaded", a whole refusal
    // sentence, or "prefix" where only the start of the sentence is fixed.
    struct Case {
        std::string what, json, guide, expected;
    };
    const std::string incomplete = "能力模块 m 无法加载：名称、岗位、用途或作用范围不完整。";
    const std::string noGuide = "能力模块 m 无法加载：可用的模块需要触发词和不超过 4000 字节的 GUIDE.md。";
    const std::vector<Case> cases = {
        {"planned with spend, no guide or triggers", head + R"("stage":"planned","effects":["spend"],"triggers":[],"needs":[]})", "", "loaded"},
        {"other id", R"({"id":"other","name":"方法","duty":"产品","purpose":"用途","stage":"planned","effects":["draft"],"triggers":[],"needs":[]})", "", incomplete},
        {"no name", R"({"id":"m","name":"","duty":"产品","purpose":"用途","stage":"planned","effects":["draft"],"triggers":[],"needs":[]})", "", incomplete},
        {"no effects", head + R"("stage":"planned","effects":[],"triggers":[],"needs":[]})", "", incomplete},
        {"collect with connector", head + R"("stage":"ready","effects":["collect"],"triggers":["竞品"],"connector":"public-search","needs":[]})", "g", "loaded"},
        {"collect without connector", head + R"("stage":"ready","effects":["draft","collect"],"triggers":["竞品"],"needs":[]})", "g",
         "能力模块 m 无法加载：「读取外部平台」还没有审批和执行程序，不能标为可用。"},
        {"ready contact", head + R"("stage":"ready","effects":["contact","spend"],"triggers":["竞品"],"needs":[]})", "g",
         "能力模块 m 无法加载：「联系外部的人」还没有审批和执行程序，不能标为可用。"},
        {"guide of 4000 bytes", head + R"("stage":"ready","effects":["draft"],"triggers":["竞品"],"needs":[]})", guide4000, "loaded"},
        {"guide of 4001 bytes", head + R"("stage":"ready","effects":["draft"],"triggers":["竞品"],"needs":[]})", guide4000 + "g", noGuide},
        {"blank guide", head + R"("stage":"ready","effects":["draft"],"triggers":["竞品"],"needs":[]})", "\n\n  \n", noGuide},
        {"no triggers", head + R"("stage":"ready","effects":["draft"],"triggers":[],"needs":[]})", "g", noGuide},
        {"one-character trigger", head + R"("stage":"ready","effects":["draft"],"triggers":["竞品","周"],"needs":[]})", "g", noGuide},
        {"unknown stage", head + R"("stage":"done","effects":["draft"],"triggers":[],"needs":[]})", "", "prefix"},
        {"missing needs", head + R"("stage":"planned","effects":["draft"],"triggers":[]})", "", "prefix"},
        {"no capability.json", "", "g", "prefix"},
    };
    for (const Case& entry : cases) {
        // A new folder for each row, so no file of an earlier row can change the result.
        const TemporaryFolder folder("brivel-modules-");
        if (!entry.json.empty()) write(folder.path() / "m" / "capability.json", entry.json);
        if (!entry.guide.empty()) write(folder.path() / "m" / "GUIDE.md", entry.guide);
        fs::create_directories(folder.path() / "m");
        const std::string failure = loadFailure(folder.path());
        // The reason after the colon is left open here, but it must not be empty: a message of
        // only the prefix fails the size check.
        if (entry.expected == "prefix") {
            EXPECT_TRUE(failure.starts_with("能力模块 m 无法加载：") && failure.size() > std::string("能力模块 m 无法加载：").size())
                << entry.what << ": " << failure;
        } else {
            EXPECT_EQ(failure, entry.expected) << entry.what;
        }
    }
    // One bad module ends the whole load: no partial list.
    const TemporaryFolder folder("brivel-modules-");
    fs::copy(fixtures, folder.path(), fs::copy_options::recursive);
    write(folder.path() / "zz" / "capability.json", "{");
    EXPECT_TRUE(loadFailure(folder.path()).starts_with("能力模块 zz 无法加载："));
}

}  // namespace
}  // namespace brivel
