// The built memory tool registered in the real Codex command line (Tests/node_modules) through
// its own `mcp add`, called by a real `codex exec` run against the fake model server, and
// removed again through `mcp remove`.
#include <gtest/gtest.h>


#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Support/Environment.hpp"
#include "Runner/PeerProcess.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path peers = BRIVEL_PEERS;
const fs::path codexProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/codex";

// Sections of the user's own that registration and removal must leave as they are.
const std::string userConfig =
    "model = \"gpt-5\"\n"
    "approval_policy = \"on-request\"\n"
    "\n"
    "[projects.\"/work/app\"]\n"
    "trust_level = \"trusted\"\n"
    "\n"
    "[mcp_servers.other]\n"
    "command = \"/usr/bin/other-server\"\n"
    "args = [\"--flag\"]\n"
    "\n"
    "[mcp_servers.other.env]\n"
    "TOKEN_FILE = \"/home/u/.token\"\n";

class CodexRegistration : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        BRIVEL_REQUIRE_PEERS(codexProgram);
        Files::createFolder(home / ".codex");
        Files::createFolder(project);
        Files::writeFileAtomically(home / ".codex/config.toml", userConfig);
        // The memory tool reads the team file in the home folder's data place: Codex hands its tool
        // servers only a few variables of its own environment.
        Files::createFolder(home / ".local/share/Brivel");
        Process::Result made = Process::run(fs::path(BRIVEL_TOOLS) / "make-team",
                                            {(home / ".local/share/Brivel/team.sqlite3").string(), "--members", "2",
                                             "--events", "4", "--memories", "3", "--project", project.string()});
        ASSERT_TRUE(made.succeeded());
        Files::createFolder(program.parent_path());
        fs::create_symlink(BRIVEL_MEMORY_TOOL, program);
    }

    Process::Environment base() const {
        return {{"PATH", Process::currentEnvironment()["PATH"]}, {"HOME", home.string()}, {"LANG", "C.UTF-8"},
                {"TZ", "UTC"}, {"TMPDIR", root.path().string()}};
    }

    Process::Result run(const fs::path& executable, std::vector<std::string> arguments, Process::Environment environment,
                        std::string input = "") {
        return testing::runPeer(executable, std::move(arguments), std::move(environment), project, std::move(input));
    }

    // What the real `codex mcp list --json` says of the server "brivel"; null when it is not listed.
    Json listed() {
        const Process::Result list = run(codexProgram, {"mcp", "list", "--json"}, base());
        EXPECT_TRUE(list.succeeded()) << list.error;
        const Json servers = Json::parse(list.output);
        for (const Json& server : servers.arrayValue()) {
            if (*stringMember(server.objectValue(), "name") == "brivel") return server;
        }
        return nullptr;
    }

    // A `codex exec` run whose model calls the memory tool's recall once, then answers. Codex does
    // not wait for its tool servers before the first request: until the tool is offered, the model
    // runs a short shell command.
    Process::Result exec() {
        Process::Environment serverEnvironment = base();
        serverEnvironment.merge(Process::Environment{{"FAKE_MODEL_TOOL", "mcp__brivel/brivel_recall"},
                                                     {"FAKE_MODEL_COMMAND", "sleep 0.5"},
                                                     {"FAKE_MODEL_TOOL_ARGUMENTS", Json(JsonObject{{"project", project.string()}}).write(JsonStyle::serializer)}});
        std::optional<Process> server;
        const std::string port = testing::startModelServer(server, root.path(), std::move(serverEnvironment));

        Process::Environment environment = base();
        environment.merge(Process::Environment{{"FAKE_MODEL_KEY", "test-key"}, {"FAKE_MODEL_URL", "http://127.0.0.1:" + port + "/v1"},
                                               {"BRIVEL_CODEX", codexProgram.string()}});
        return run(peers / "codex-offline", {"exec", "--skip-git-repo-check", "--json", "-"}, environment, "看看项目记忆");
    }

    TemporaryFolder root{"brivel-codex-setup-"};
    fs::path home = root.path() / "home";
    fs::path project = root.path() / "project";
    fs::path program = root.path() / GetParam() / "brivel-memory";
    ToolSetup setup{home, program};
    // The runner passes this process's environment on: nothing of the machine's Codex may reach it.
    testing::ScopedEnvironment environment{{"CODEX_HOME", std::nullopt}, {"TMPDIR", root.path().string()}};
};

TEST_P(CodexRegistration, RegistersIsCalledAndIsRemoved) {
    ASSERT_FALSE(setup.isConnected(Engine::codex));
    setup.connect(Engine::codex, codexProgram);
    EXPECT_TRUE(setup.isConnected(Engine::codex));

    const Json server = listed();
    ASSERT_TRUE(server.isObject());
    const JsonObject& transport = *objectMember(server.objectValue(), "transport");
    EXPECT_EQ(*transport.find("command"), Json(program.string()));
    EXPECT_EQ(*transport.find("args"), Json(Json::Array{"--tool", "codex"}));

    // The run calls the memory tool over MCP and its answer comes back in the event stream.
    const Process::Result ran = exec();
    ASSERT_TRUE(ran.succeeded()) << ran.error;
    std::optional<JsonObject> call;
    for (const std::string_view line : jsonLines(ran.output)) {
        auto event = jsonObjectLine(line);
        const JsonObject* item = event ? objectMember(*event, "item") : nullptr;
        if (item && *stringMember(*event, "type") == "item.completed" && *stringMember(*item, "type") == "mcp_tool_call") call = *item;
    }
    ASSERT_TRUE(call) << ran.output << ran.error;
    EXPECT_EQ(*stringMember(*call, "server"), "brivel");
    EXPECT_EQ(*stringMember(*call, "tool"), "brivel_recall");
    EXPECT_EQ(*stringMember(*call, "status"), "completed");
    const Json& text = *objectMember(*call, "result")->find("content")->arrayValue().at(0).objectValue().find("text");
    EXPECT_TRUE(text.stringValue().starts_with("项目 " + project.string() + " 的共享记忆，共 3 条")) << text.stringValue();

    setup.disconnect(Engine::codex, codexProgram);
    EXPECT_FALSE(setup.isConnected(Engine::codex));
    EXPECT_TRUE(listed().isNull());
    EXPECT_EQ(Files::readFile(home / ".codex/config.toml"), userConfig);
}

// A plain folder, and folders whose names Codex writes in its other string forms: a literal
// string for a backslash, a one-line triple-quoted one for both kinds of quote.
std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
    const char* names[] = {"Plain", "QuoteAndBackslash", "BothQuotes"};
    return names[info.index];
}
INSTANTIATE_TEST_SUITE_P(Paths, CodexRegistration, ::testing::Values("bin", "a\"b\\c", "it's \"x\""), caseName);

}  // namespace
}  // namespace brivel
