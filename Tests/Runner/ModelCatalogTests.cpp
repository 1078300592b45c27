// Model lists: Codex through its app server, Claude Code through its initialize control request
// (both the real tools), the Cursor agent's listing, and the tool command's failures.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/ModelCatalog.hpp"
#include "Support/Environment.hpp"
#include "Tools/FakeKiln.hpp"
#include "Support/Peers.hpp"

namespace brivel {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AgentModel and not move into the unnamed one below. Image support has three states, and unknown
// prints nothing: the first entry of the Cursor listing below reads Cursor auto "Auto" current
// default.
void PrintTo(const AgentModel& model, std::ostream* out) {
    *out << rawValue(model.engine) << " " << model.id << " \"" << model.name << "\"" << (model.isCurrent ? " current" : "")
         << (model.isDefault ? " default" : "")
         << (model.acceptsImages ? (*model.acceptsImages ? " images" : " no images") : "");
}

namespace {

namespace fs = std::filesystem;

const fs::path peers = BRIVEL_PEERS;
const fs::path nodeModules = BRIVEL_NODE_MODULES;

// Gives each test its own home and lets it pass a shell script to ModelCatalog::load as the tool,
// so the test decides the exact output and exit code the catalog meets.
class ModelCatalogTest : public ::testing::Test {
protected:
    // CODEX_HOME names this folder, so it is made before any tool starts.
    void SetUp() override { Files::createFolder(home / ".codex"); }

    // A stand-in tool: a shell script with `body`.
    fs::path tool(const std::string& name, const std::string& body) {
        const fs::path path = root.path() / name;
        Files::writeFileAtomically(path, "#!/bin/sh\n" + body + "\n");
        // Writing the file here sets no mode, and the script could not be started without the
        // execute bit.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Returns the message of the ClientError that load throws, or an empty text when it succeeds,
    // so a success can never pass for an expected message. Other exceptions go through and fail
    // the test.
    std::string refusal(Engine engine, const fs::path& executable, bool refresh = true) {
        try {
            ModelCatalog::load(engine, executable, refresh);
        } catch (const ClientError& error) {
            return error.message();
        }
        return "";
    }

    // The order of these three matters: home is built from root, and the environment from both. On
    // the way out the environment is restored before the folder is removed.
    TemporaryFolder root{"brivel-models-test-"};
    fs::path home = root.path() / "home";
    testing::ScopedEnvironment environment{
        {"HOME", home.string()}, {"CODEX_HOME", (home / ".codex").string()}, {"TMPDIR", root.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()}, {"LANG", "C.UTF-8"},
        // Nothing listens there: the lists must come from the tools themselves.
        {"FAKE_MODEL_URL", "http://127.0.0.1:9/v1"}, {"FAKE_MODEL_KEY", "test-key"},
        {"BRIVEL_CODEX", (nodeModules / ".bin/codex").string()}, {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"},
        {"ANTHROPIC_API_KEY", "test-key"}, {"DISABLE_TELEMETRY", "1"}, {"DISABLE_AUTOUPDATER", "1"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
};

TEST_F(ModelCatalogTest, TheRealToolsLists) {
    BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/codex", nodeModules / ".bin/claude");
    const std::vector<AgentModel> codex = ModelCatalog::load(Engine::codex, peers / "codex-offline", false);
    ASSERT_FALSE(codex.empty());
    EXPECT_EQ(codex.front(), (AgentModel{Engine::codex, "gpt-6.1-sol", "GPT-6.1-Sol", false, true, true}));
    std::set<std::string> ids;
    // The insertion reports false for an id already in the set, so this checks that no id is
    // listed twice.
    for (const AgentModel& model : codex) EXPECT_TRUE(ids.insert(model.id).second) << model.id;

    // While this lives, Claude Code's list is taken from the program given here. Without it, a
    // program outside the Kiln app is refused, as ClaudeAnswerAndKiln shows.
    const AgentClient::OfflineFixture offline;
    const std::vector<AgentModel> claude = ModelCatalog::load(Engine::claude, nodeModules / ".bin/claude", true);
    ASSERT_GE(claude.size(), 2u);
    EXPECT_EQ(claude[0].id, "default");
    EXPECT_TRUE(claude[0].isDefault);
    EXPECT_TRUE(claude[0].name.starts_with("claude-")) << claude[0].name;  // the resolved model, not "Default"
    EXPECT_FALSE(claude[1].isDefault);
}

TEST_F(ModelCatalogTest, CodexEntriesAndPaging) {
    // Hidden entries, those without an identifier and those starting with a dash are dropped. An
    // id stands in for a missing or non-text model, and for an empty or missing display name.
    // Empty modalities mean no images, but a list with a non-text member leaves that unknown. On
    // the second page the repeated m1 loses to the first, and the empty cursor ends the paging.
    Files::writeFileAtomically(root.path() / "answers.json", R"({"model/list": [
        {"data": [{"model": "m1", "displayName": "M 1", "isDefault": true, "inputModalities": ["text", "image"]},
                  {"model": "hidden", "hidden": true},
                  {"id": "only-id", "displayName": "", "inputModalities": []},
                  {"model": 7, "id": "number-model", "inputModalities": ["text", 1]},
                  {"displayName": "no identifier"},
                  {"model": "-flag"}],
         "nextCursor": "page-2"},
        {"data": [{"model": "m1", "displayName": "again"}, {"model": "m2"}], "nextCursor": ""}]})");
    const fs::path paged = tool("paged", "exec \"" + (peers / "fake-app-server").string() + "\" \"$@\" answers \"" +
                                             (root.path() / "answers.json").string() + "\"");
    EXPECT_EQ(ModelCatalog::load(Engine::codex, paged, false),
              (std::vector<AgentModel>{{Engine::codex, "m1", "M 1", false, true, true},
                                       {Engine::codex, "only-id", "only-id", false, false, false},
                                       {Engine::codex, "number-model", "number-model", false, false, std::nullopt},
                                       {Engine::codex, "m2", "m2", false, false, std::nullopt}}));

    // The second page's cursor comes back: the list is refused rather than read again.
    Files::writeFileAtomically(root.path() / "answers.json",
                               R"({"model/list": [{"data": [{"model": "m1"}], "nextCursor": "same"}]})");
    EXPECT_EQ(refusal(Engine::codex, paged), "模型列表分页异常");
    // A server that never stops handing out pages is refused with the same message, whereas the
    // history listing just stops after its page limit.
    const fs::path endless = tool("endless", "exec \"" + (peers / "fake-app-server").string() + "\" \"$@\" endless");
    EXPECT_EQ(refusal(Engine::codex, endless), "模型列表分页异常");
    // The only entry is dropped for its dash, and a list left empty is an error, not an empty
    // result.
    Files::writeFileAtomically(root.path() / "answers.json", R"({"model/list": [{"data": [{"model": "-x"}]}]})");
    EXPECT_EQ(refusal(Engine::codex, paged), "未返回模型，请检查登录或更新工具");
}

TEST_F(ModelCatalogTest, CursorListing) {
    // Each line tries one rule. Colours and the carriage return are removed, and a closing
    // "(current, default)" sets both flags. A marker that is not at the end stays in the name, as
    // does one that would leave the name empty. Identifiers with a space, with a leading dash or
    // of 257 bytes are dropped, and the second gpt-5 loses to the first.
    const std::string listing =
        "\x1B[1mAvailable models\x1B[0m\n"
        "\n"
        "  \x1B[36mauto\x1B[0m - Auto \x1B[2m(current, default)\x1B[0m\r\n"
        "gpt-5 - GPT-5 (default)\n"
        "sonnet-4 - Sonnet 4 (current) thinking\n"
        "bare - (current)\n"
        "two words - Two\n"
        "-flag - Flag\n" +
        std::string(257, 'l') + " - Long\n"
        "gpt-5 - GPT-5 again\n";
    // The script exits with an error unless it gets --list-models and NO_COLOR=1, so the
    // successful load below proves that both were passed.
    const fs::path cursor = tool("cursor-agent", "[ \"$1\" = --list-models ] || exit 3\n[ \"$NO_COLOR\" = 1 ] || exit 4\ncat \"" +
                                                     (root.path() / "listing").string() + "\"");
    Files::writeFileAtomically(root.path() / "listing", listing);
    EXPECT_EQ(ModelCatalog::load(Engine::cursor, cursor, false),
              (std::vector<AgentModel>{{Engine::cursor, "auto", "Auto", true, true, std::nullopt},
                                       {Engine::cursor, "gpt-5", "GPT-5", false, true, std::nullopt},
                                       {Engine::cursor, "sonnet-4", "Sonnet 4 (current) thinking", false, false, std::nullopt},
                                       {Engine::cursor, "bare", "(current)", false, false, std::nullopt}}));

    EXPECT_EQ(refusal(Engine::cursor, tool("silent", "exit 0")), "未返回模型，请检查登录或更新工具");
    // The output is the same good listing as before, but the exit code 1 makes the catalog throw
    // it away.
    EXPECT_EQ(refusal(Engine::cursor, tool("failing", "cat \"" + (root.path() / "listing").string() + "\"; exit 1")),
              "读取失败，请检查登录或网络");
    // Five million bytes go over the limit on output, which is reported as such and not as a list
    // without models.
    EXPECT_EQ(refusal(Engine::cursor, tool("flood", "head -c 5000000 /dev/zero | tr '\\0' x")), "模型目录过大");
}

TEST_F(ModelCatalogTest, ClaudeAnswerAndKiln) {
    // The stream mixes in what the reader must skip: another kind of message, a line that is not
    // JSON, an empty line and an answer to another request. Only the first answer with the id
    // "models" counts, so "later" never shows up.
    const std::string answer =
        R"({"type":"system","subtype":"init"})" "\n"
        "not json\n\n"
        R"({"type":"control_response","response":{"request_id":"other","response":{"models":[{"value":"x"}]}}})" "\n"
        R"({"type":"control_response","response":{"request_id":"models","response":{"models":[)"
        R"({"value":"default","resolvedModel":"claude-opus","displayName":"Default"},{"value":"sonnet","displayName":"Sonnet"},)"
        R"({"value":"haiku"},{"displayName":"no value"}]}}})" "\n"
        R"({"type":"control_response","response":{"request_id":"models","response":{"models":[{"value":"later"}]}}})" "\n";
    // The default entry is named after the model it resolves to. An entry without a display name
    // is named by its value, and one without a value is dropped.
    EXPECT_EQ(ModelCatalog::claudeModels(answer),
              (std::vector<AgentModel>{{Engine::claude, "default", "claude-opus", false, true, std::nullopt},
                                       {Engine::claude, "sonnet", "Sonnet", false, false, std::nullopt},
                                       {Engine::claude, "haiku", "haiku", false, false, std::nullopt}}));
    EXPECT_TRUE(ModelCatalog::claudeModels("").empty());

    // Inside Kiln: nothing starts without a refresh, and only the located app's program is taken.
    EXPECT_EQ(refusal(Engine::claude, "/usr/bin/false"), "请在「电脑」中配置 Kiln。");
    const fs::path kiln = home / "Applications/Kiln.app/Contents/Resources/kiln";
    Files::createFolder(kiln.parent_path());
    // If this were run it would exit with 9 and print nothing, so the single default entry below
    // cannot have come from it.
    Files::writeFileAtomically(kiln, "#!/bin/sh\nexit 9\n");
    EXPECT_EQ(ModelCatalog::load(Engine::claude, kiln, false), std::vector<AgentModel>{ModelCatalog::kilnDefault()});
    EXPECT_EQ(ModelCatalog::kilnDefault(), (AgentModel{Engine::claude, "default", "Kiln 虚拟机默认模型", false, true, std::nullopt}));
    // The app is in place by now, but another program is still refused, also when no refresh is
    // asked for.
    EXPECT_EQ(refusal(Engine::claude, "/usr/bin/false", false), "请在「电脑」中配置 Kiln。");
}

// Claude Code inside Kiln: asked in the chat folder Kiln shares, through the Kiln program, with
// Kiln's environment only.
class KilnModelCatalog : public testing::FakeKilnTest {};

TEST_F(KilnModelCatalog, ClaudeCodeAnswersThroughTheKilnProgram) {
    BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/claude");
    const fs::path chat = data / "Brivel Kiln Chat";
    // Not ready to share the chat folder: the Kiln default, without asking Claude Code.
    EXPECT_EQ(ModelCatalog::load(Engine::claude, kiln.cli(), true), std::vector<AgentModel>{ModelCatalog::kilnDefault()});
    // The file would hold the record of a run, so its absence shows that Claude Code was not
    // started.
    EXPECT_FALSE(fs::exists(state / "claude.seen"));

    // Lists the chat folder among the shared projects, the one thing that kept the first load at
    // the default.
    answer("doctor", testing::edited(testing::kilnFixture("doctor.json"), {"data", "environment", "projects"},
                                     Json(Json::Array{chat.string()})));
    put("claude.program", (nodeModules / ".bin/claude").string());
    // The settings for the real program are handed over in this file, because the variables of the
    // host must not reach it, as the last two checks confirm.
    put("claude.env", "ANTHROPIC_BASE_URL=http://127.0.0.1:9\nANTHROPIC_API_KEY=test-key\nDISABLE_TELEMETRY=1\n"
                      "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1\nDISABLE_AUTOUPDATER=1\n");
    const std::vector<AgentModel> models = ModelCatalog::load(Engine::claude, kiln.cli(), true);
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models[0].id, "default");
    EXPECT_TRUE(models[0].isDefault);
    const std::string record = seen("claude");
    EXPECT_TRUE(record.starts_with("claude --print --input-format stream-json --output-format stream-json")) << record;
    // The line breaks on both sides make the folder a whole line of the record, so a longer path
    // that merely contains it would not match.
    EXPECT_NE(record.find("\n" + chat.string() + "\n"), std::string::npos);
    EXPECT_EQ(record.find("host-secret"), std::string::npos);
    EXPECT_EQ(record.find("NO_COLOR"), std::string::npos);
}

TEST(ModelIdentifierTest, PrintableWordsOfAtMost256Bytes) {
    // The limit counts bytes and includes 256. Characters beyond ASCII are accepted.
    for (const std::string& identifier : std::vector<std::string>{"gpt-5", "claude-opus-4.1", "模型", std::string(256, 'a')}) {
        EXPECT_TRUE(ModelCatalog::isModelIdentifier(identifier)) << identifier;
    }
    // A leading dash would let a tool take the identifier for an option. Beyond ordinary blanks,
    // the wide space, line separator, control characters and zero-width joiner are refused too.
    // The \x7f stands last in its text because a following b would be read as part of the escape.
    for (const std::string& identifier : std::vector<std::string>{"", "-m", "a b", "a\tb", "a\u3000b", "a\u2028b", "a\u0085b",
                                                                  "a\u200db", "a\x7f", std::string(257, 'a')}) {
        EXPECT_FALSE(ModelCatalog::isModelIdentifier(identifier)) << identifier;
    }
}

}  // namespace
}  // namespace brivel
