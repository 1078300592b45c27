// The real Codex and Claude Code, and a stand-in for the Cursor agent, run with the adapters'
// argument lists against a fake model server on loopback; the adapters read what they wrote.
#include <gtest/gtest.h>

#include <algorithm>


#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "Runner/PeerProcess.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AgentStep::Kind;

const fs::path peers = BRIVEL_PEERS;
const fs::path nodeModules = BRIVEL_NODE_MODULES;
// Used in two forms: SetUp decodes it into pixel.png for requests that name an image by path, and
// the Claude Code test puts the text itself, still Base64, into its message.
const std::string pixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// A folder for one test: a home, Codex's home, a project with one file, the fake model server.
class PeerRun : public ::testing::Test {
protected:
    // The .codex folder is made here because codex() and the sign-in probe pass it as CODEX_HOME.
    // The Cursor test expects a read step that names a.txt.
    void SetUp() override {
        BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/codex", nodeModules / ".bin/claude");
        Files::createFolder(home / ".codex");
        Files::createFolder(project);
        Files::writeFileAtomically(project / "a.txt", "hello\n");
        // The dereference relies on pixel being valid Base64. The view below is given its size
        // explicitly, so zero bytes inside the PNG do not cut the file short.
        const Data image = *base64Decoded(pixel);
        Files::writeFileAtomically(root.path() / "pixel.png", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }

    // Has to run before codex() or claude(), which build their URLs from port. A second call
    // replaces both the held server and the port, so later runs talk to the new one. The variables
    // the tests pass in extra do not overlap with those of base(), so neither side has to win over
    // the other.
    void startServer(Process::Environment extra = {}) {
        Process::Environment environment = base();
        environment.merge(extra);
        port = testing::startModelServer(server_, root.path(), std::move(environment));
    }

    // Only PATH is copied from the test's own environment. HOME and TMPDIR lie under root, so a
    // tool that looks there finds the test's folders instead of the user's, and fixed LANG and TZ
    // keep its output from varying with the machine.
    Process::Environment base() const {
        return {{"PATH", Process::currentEnvironment()["PATH"]}, {"HOME", home.string()}, {"LANG", "C.UTF-8"},
                {"TZ", "UTC"}, {"TMPDIR", root.path().string()}};
    }

    Process::Result run(const fs::path& executable, std::vector<std::string> arguments, Process::Environment environment,
                        std::string input) {
        return testing::runPeer(executable, std::move(arguments), std::move(environment), project, std::move(input));
    }

    // Starts the codex-offline peer, not the real tool, and hands it the real one's path in
    // BRIVEL_CODEX. The prompt travels as input, not among the arguments. All calls in one test
    // share CODEX_HOME, where Codex keeps its sessions; without that a later call could not resume
    // or fork an earlier one.
    Process::Result codex(const AgentRequest& request, std::string prompt = "看看项目") {
        Process::Environment environment = base();
        environment.merge(Process::Environment{{"CODEX_HOME", (home / ".codex").string()}, {"FAKE_MODEL_KEY", "test-key"},
                                               {"FAKE_MODEL_URL", "http://127.0.0.1:" + port + "/v1"},
                                               {"BRIVEL_CODEX", (nodeModules / ".bin/codex").string()}});
        return run(peers / "codex-offline", CodexAdapter().arguments(request), environment, std::move(prompt));
    }

    // Here the real tool is started directly. The base URL has no /v1, unlike Codex's, since
    // Claude Code adds that part of the path itself. The last three variables switch off traffic
    // other than the model requests, so the run does not depend on a network beyond loopback.
    Process::Result claude(const AgentRequest& request, std::string prompt = "看看项目") {
        Process::Environment environment = base();
        environment.merge(Process::Environment{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:" + port},
                                               {"ANTHROPIC_API_KEY", "test-key"}, {"DISABLE_TELEMETRY", "1"},
                                               {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}, {"DISABLE_AUTOUPDATER", "1"}});
        return run(nodeModules / ".bin/claude", ClaudeAdapter().arguments(request), environment, std::move(prompt));
    }

    // The smallest request the tests use; each test sets further fields on its own copy. The reply
    // file has the same path in all of them, so a test that needs a run's reply takes it before
    // starting the next run.
    AgentRequest request() const {
        AgentRequest request;
        request.directory = project.string();
        request.replyFile = root.path() / "reply.txt";
        return request;
    }

    // Has to stay ahead of home and project: members are initialised in the order of their
    // declaration, and both are built from root.path(). Destruction goes the other way, so
    // server_, declared last, goes before the folder it was given.
    TemporaryFolder root{"brivel-peer-test-"};
    fs::path home = root.path() / "home";
    fs::path project = root.path() / "project";
    std::string port;

private:
    std::optional<Process> server_;
};

// Three runs on one server, in a fixed order: the resumed and the forked run both need the thread
// that the first one reports.
TEST_F(PeerRun, CodexRunsTheBuiltLists) {
    startServer();
    AgentRequest first = request();
    first.model = "gpt-fake";
    const Process::Result started = codex(first);
    ASSERT_TRUE(started.succeeded()) << started.error;
    const CodexAdapter adapter;
    // The first model request brings the opening words and the command, the second the closing
    // words, so two say steps enclose one run step.
    EXPECT_EQ(steps(Engine::codex, started.output, project.string()),
              (std::vector<AgentStep>{{Kind::say, "先看看 项目"}, {Kind::run, "echo brivel"}, {Kind::say, "完成了。"}}));
    // The reply's text is the last message alone, not all messages joined. Its usage is summed
    // over the run, 2 × 1200 = 2400 in, 2 × 200 = 400 cached and 2 × 34 = 68 out, with the cached
    // tokens also counted in the 2400.
    const AgentReply reply = adapter.reply(started.output, first);
    EXPECT_EQ(reply.text, "完成了。");
    // Two model requests of 1200 in (200 cached) and 34 out each.
    EXPECT_EQ(reply.usage, (TokenUsage{2400, 400, 68}));
    EXPECT_NE(started.output.find(Text::lowercased(reply.thread.text())), std::string::npos);
    EXPECT_EQ(adapter.failure(started.output), "");

    // The same session resumed, then forked; every other word of the table on the way.
    AgentRequest resumed = request();
    resumed.thread = reply.thread;
    resumed.access = EmployeeAccess::workspaceWrite;
    resumed.web = true;
    resumed.images = {(root.path() / "pixel.png").string()};
    // This command exits at once with a failure, so the run also shows that Codex takes the
    // reference arguments and still finishes when the server behind them never comes up.
    resumed.referenceCommand = "/bin/false";
    resumed.referenceArguments = {"--tool", "codex"};
    const Process::Result again = codex(resumed, "继续");
    ASSERT_TRUE(again.succeeded()) << again.error;
    EXPECT_EQ(adapter.reply(again.output, resumed).thread, reply.thread);

    AgentRequest fork = request();
    // forkFrom starts a new session from an old one, while thread continues the old one. Hence the
    // opposite checks: the resumed run must report the same id, the fork a different one.
    fork.forkFrom = reply.thread;
    fork.ephemeral = true;  // also switches the shell and web search off
    const Process::Result forked = codex(fork, "另开一支");
    ASSERT_TRUE(forked.succeeded()) << forked.error;
    const AgentReply branch = adapter.reply(forked.output, fork);
    EXPECT_NE(branch.thread, reply.thread);
    EXPECT_EQ(branch.text, "完成了。");
    // Codex writes its messages without a phase, the final answer too, so the adapter cannot tell
    // the one from the others: the run holds the last message back (AgentRunTests).
    EXPECT_EQ(forked.output.find("\"phase\""), std::string::npos);
}

TEST_F(PeerRun, ClaudeCodeRunsTheBuiltLists) {
    startServer();
    AgentRequest first = request();
    first.model = "claude-fake";
    const Process::Result started = claude(first);
    ASSERT_TRUE(started.succeeded()) << started.error;
    const ClaudeAdapter adapter;
    // The same scripted course as Codex's, but the tool call in the middle is a file search, so it
    // must come out as a search step that carries the pattern.
    EXPECT_EQ(steps(Engine::claude, started.output, project.string()),
              (std::vector<AgentStep>{{Kind::say, "先看看 项目"}, {Kind::search, "**/*.txt"}, {Kind::say, "完成了。"}}));
    // The input count takes in cache writes and reads: 2 × (10 + 100 + 1000) = 2220. Only the
    // reads count as cached, 2 × 1000 = 2000; the 100 written tokens per request do not.
    const AgentReply reply = adapter.reply(started.output, first);
    EXPECT_EQ(reply.text, "完成了。");
    // Two model requests of 10 fresh, 100 written and 1000 read from the cache, 5 out each.
    EXPECT_EQ(reply.usage, (TokenUsage{2220, 2000, 10}));

    AgentRequest resumed = request();
    resumed.thread = reply.thread;
    resumed.access = EmployeeAccess::workspaceWrite;
    resumed.web = true;
    Files::writeFileAtomically(root.path() / "mcp.json", R"({"mcpServers":{"brivel":{"command":"/bin/false","args":[]}}})");
    // Claude Code gets its reference server through a configuration file, where Codex got a
    // command and arguments. The command again exits at once, and the run must succeed all the
    // same.
    resumed.referenceConfig = root.path() / "mcp.json";
    const Process::Result again = claude(resumed, "继续");
    ASSERT_TRUE(again.succeeded()) << again.error;
    EXPECT_EQ(adapter.reply(again.output, resumed).thread, reply.thread);

    // An image goes in as one stream-JSON user message.
    AgentRequest picture = request();
    picture.ephemeral = true;
    picture.chatOnly = true;
    picture.images = {(root.path() / "pixel.png").string()};
    // The test builds this message itself, because claude() passes its second argument on
    // unchanged as the tool's input. The line break added below ends the message, as stream-JSON
    // holds one value per line.
    const Json message = JsonObject{{"type", "user"}, {"message", JsonObject{{"role", "user"}, {"content", Json::Array{
        JsonObject{{"type", "text"}, {"text", "看图"}},
        JsonObject{{"type", "image"}, {"source", JsonObject{{"type", "base64"}, {"media_type", "image/png"}, {"data", pixel}}}}}}}}};
    const Process::Result seen = claude(picture, message.write(JsonStyle::serializer) + "\n");
    ASSERT_TRUE(seen.succeeded()) << seen.error;
    EXPECT_EQ(adapter.reply(seen.output, picture).text, "完成了。");
}

TEST_F(PeerRun, CursorStandInTakesTheBuiltLists) {
    const CursorAdapter adapter;
    const auto cursor = [&](const AgentRequest& request, Process::Environment extra = {}) {
        Process::Environment environment = base();
        environment.merge(extra);
        return run(peers / "cursor-agent", adapter.arguments(request), environment, "看看项目");
    };
    AgentRequest first = request();
    first.trusted = true;
    first.ephemeral = true;
    first.model = "gpt-5";
    const Process::Result started = cursor(first);
    ASSERT_TRUE(started.succeeded()) << started.error;
    // The closing words are no step here, unlike with the other two engines; they appear only in
    // the reply checked below.
    EXPECT_EQ(steps(Engine::cursor, started.output, project.string()),
              (std::vector<AgentStep>{{Kind::say, "先看看 项目"}, {Kind::read, "a.txt"}}));
    const AgentReply reply = adapter.reply(started.output, first);
    // The id is not known beforehand, so the reply's own thread stands on both sides and this line
    // really checks text and usage. The resumed run below checks the thread.
    EXPECT_EQ(reply, AgentReply("完成了。", reply.thread, TokenUsage{1200, 200, 34}));

    AgentRequest resumed = request();
    resumed.thread = reply.thread;
    resumed.access = EmployeeAccess::workspaceWrite;
    const Process::Result again = cursor(resumed);
    ASSERT_TRUE(again.succeeded()) << again.error;
    EXPECT_EQ(adapter.reply(again.output, resumed).thread, reply.thread);

    // The failure text is read from standard output and must come back exactly as the variable
    // gave it.
    const Process::Result failed = cursor(first, {{"FAKE_CURSOR_FAIL", "额度已用完"}});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(adapter.failure(failed.output), "额度已用完");
}

// The team's memory between two tools: the note that Codex's model keeps with the memory tool is
// what Claude Code's model reads back from it, in a later run on the same team database.
TEST_F(PeerRun, MemoryKeptThroughCodexIsRecalledInClaudeCode) {
    const fs::path database = root.path() / "team.sqlite3";
    // The team starts with no memories, so a note found later can only come from the Codex run of
    // this test.
    ASSERT_TRUE(Process::run(fs::path(BRIVEL_TOOLS) / "make-team", {database.string(), "--members", "2", "--events", "4",
                                                                     "--memories", "0", "--project", project.string()})
                    .succeeded());
    const std::string note = "导出改用 CSV，见 export.py";
    // The tool's arguments travel as JSON text in one variable. Building them with the JSON writer
    // keeps the quoting right whatever the project path holds.
    startServer({{"FAKE_MODEL_TOOL", "mcp__brivel/brivel_remember"}, {"FAKE_MODEL_COMMAND", "sleep 0.5"},
                 {"FAKE_MODEL_TOOL_ARGUMENTS", Json(JsonObject{{"project", project.string()}, {"kind", "决策"}, {"text", note}})
                                                   .write(JsonStyle::serializer)}});
    AgentRequest keep = request();
    keep.referenceCommand = fs::path(BRIVEL_MEMORY_TOOL);
    // Both halves name the same database and differ in the --tool word. That file is all that
    // carries the note from one tool to the other.
    keep.referenceArguments = {"--tool", "codex", "--database", database.string()};
    const Process::Result kept = codex(keep, "记下导出的决定");
    ASSERT_TRUE(kept.succeeded()) << kept.error;
    EXPECT_NE(kept.output.find("已记入共享记忆：决策：" + note), std::string::npos) << kept.output;

    // The second server gets the same folder as the first. A port file left behind could be taken
    // for the new server's, and the run would then call the wrong port.
    fs::remove(root.path() / "port");
    const fs::path log = root.path() / "model.log";
    startServer({{"FAKE_MODEL_TOOL", "mcp__brivel/brivel_recall"}, {"FAKE_MODEL_LOG", log.string()},
                 {"FAKE_MODEL_TOOL_ARGUMENTS", Json(JsonObject{{"project", project.string()}}).write(JsonStyle::serializer)}});
    const fs::path config = root.path() / "memory-mcp.json";
    Files::writeFileAtomically(config, Json(JsonObject{{"mcpServers", JsonObject{{"brivel", JsonObject{
        {"command", BRIVEL_MEMORY_TOOL}, {"args", Json::Array{"--tool", "claude", "--database", database.string()}}}}}}})
                                           .write(JsonStyle::serializer));
    AgentRequest recall = request();
    recall.referenceConfig = config;
    // claude() builds its own argument list, so this run is put together by hand. The change below
    // counts on --allowedTools being in the list with its value as the next word. The name there
    // has two underscores before the tool, where the model server's variable has a slash.
    std::vector<std::string> words = ClaudeAdapter().arguments(recall);
    // The run lets its model call the recall, which the adapter's list keeps for reference sessions.
    *(std::find(words.begin(), words.end(), "--allowedTools") + 1) = "mcp__brivel__brivel_recall";
    Process::Environment environment = base();
    environment.merge(Process::Environment{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:" + port}, {"ANTHROPIC_API_KEY", "test-key"},
                                           {"DISABLE_TELEMETRY", "1"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                           {"DISABLE_AUTOUPDATER", "1"}});
    const Process::Result recalled = run(nodeModules / ".bin/claude", words, environment, "看看项目记忆");
    ASSERT_TRUE(recalled.succeeded()) << recalled.error;
    EXPECT_EQ(ClaudeAdapter().reply(recalled.output, recall).text, "完成了。");
    // The model's second request carries the recall's answer with the note.
    const std::string requests = Files::readFile(log);
    // The note is searched for from this position on, so only an occurrence at or after the tool's
    // answer counts. A missing answer ends the test here, since substr would throw on npos in the
    // message below.
    const std::size_t answer = requests.find("\"tool_result\"");
    ASSERT_NE(answer, std::string::npos) << requests;
    EXPECT_NE(requests.find(note, answer), std::string::npos) << requests.substr(answer, 2000);
}

TEST_F(PeerRun, FailureTextsOfRefusedModelRequests) {
    startServer({{"FAKE_MODEL_FAIL", "400"}});
    const Process::Result codexRun = codex(request());
    EXPECT_EQ(codexRun.status, 1);
    // The "error" event, then the "turn.failed" one.
    EXPECT_EQ(CodexAdapter().failure(codexRun.output), "model not served here\nmodel not served here");
    const Process::Result claudeRun = claude(request());
    EXPECT_EQ(ClaudeAdapter().failure(claudeRun.output), "API Error: 400 model not served here");
    // A refused run must not pass for an answer: failure() gives its text, while reply() throws.
    EXPECT_THROW(ClaudeAdapter().reply(claudeRun.output, request()), ClientError);
}

TEST_F(PeerRun, SignInProbes) {
    // Codex prints its answer on standard error, which the probe reads as well.
    Process::Environment environment = base();
    environment["CODEX_HOME"] = (home / ".codex").string();
    const CodexAdapter codexAdapter;
    const Process::Result codexProbe = run(nodeModules / ".bin/codex", codexAdapter.loginArguments, environment, "");
    EXPECT_EQ(codexAdapter.login(codexProbe.output + codexProbe.error, codexProbe.status), (LoginState{"未登录", std::nullopt}));

    const ClaudeAdapter claudeAdapter;
    const Process::Result claudeProbe = run(nodeModules / ".bin/claude", claudeAdapter.loginArguments, base(), "");
    EXPECT_EQ(claudeAdapter.login(claudeProbe.output, claudeProbe.status).label, "未登录");

    const CursorAdapter cursorAdapter;
    environment = base();
    environment["FAKE_CURSOR_STATUS"] = R"({"isAuthenticated":true,"userInfo":{"userId":"user-1","email":"a@b.c"}})";
    const Process::Result cursorProbe = run(peers / "cursor-agent", cursorAdapter.loginArguments, environment, "");
    EXPECT_EQ(cursorAdapter.login(cursorProbe.output, cursorProbe.status),
              (LoginState{"已登录", "cursor.remaining.xsKJ5J6cBbIUWGA4e3O8sY30P7CaHkpKlxPHbIi7VBs="}));
}

}  // namespace
}  // namespace brivel
