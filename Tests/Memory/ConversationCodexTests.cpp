// A conversation page as the real Codex (Tests/node_modules) hands it to its model: a `codex exec`
// run against the fake model server, whose model calls brivel_conversation once; the next model
// request must hold the whole page, every turn of it, with nothing cut out by Codex.
#include <gtest/gtest.h>

#include <sstream>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "Memory/MemoryTeam.hpp"
#include "Runner/PeerProcess.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Peers.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

const fs::path peers = BRIVEL_PEERS;
const fs::path codexProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/codex";
// The project that the stored turns belong to. Codex itself runs in another folder, so the tool
// call has to name this one as its argument.
const std::string app = "/work/app";

// The texts of every tool output that the model was sent, from the fake model server's log (a
// request line, then its body on one line).
std::vector<std::string> toolOutputs(const std::string& log) {
    std::vector<std::string> outputs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Skips the request lines; a body is a JSON object and so begins with a brace.
        if (!line.starts_with("{")) continue;
        const Json body = Json::parse(line);
        const Json* input = body.objectValue().find("input");
        if (input == nullptr || !input->isArray()) continue;
        for (const Json& item : input->arrayValue()) {
            const Json::Object& fields = item.objectValue();
            const Json* type = fields.find("type");
            if (type == nullptr || *type != Json("function_call_output")) continue;
            // The output is either one string or a list of parts. For a list, the texts are joined
            // with a line feed after each, and parts without a text are passed over.
            const Json& output = *fields.find("output");
            std::string text;
            if (output.isString()) text = output.stringValue();
            if (output.isArray()) {
                for (const Json& part : output.arrayValue()) {
                    if (const Json* piece = part.objectValue().find("text")) text += piece->stringValue() + "\n";
                }
            }
            outputs.push_back(std::move(text));
        }
    }
    return outputs;
}

// The page is first read from a MemoryInterface in this process, then fetched by Codex through the
// memory tool on the same database. The two agree only if Codex passes the text on whole.
TEST(ConversationInCodex, TheModelGetsEveryTurnOfThePage) {
    BRIVEL_REQUIRE_PEERS(codexProgram);
    MemoryTeam team;
    const Role wang = team.employee("A", "小王", app);
    // Far more than one page: the whole timeline would be cut by Codex.
    team.connection().sql("BEGIN");
    // The dates lie one second apart, so the order is fixed: i = 0 becomes turn 1 and i = 79 turn
    // 80. The quotes in the instructions must be escaped in JSON, so the page also shows whether
    // escaped text arrives unchanged.
    for (int i = 0; i < 80; ++i) {
        std::string reply = "第 " + std::to_string(i) + " 轮的回复：";
        for (int j = 0; j < 120; ++j) reply += "改";
        team.turn(wang, app, "任务 " + std::to_string(i) + "：\"修好登录页\"", reply, 1740787200 + i);
    }
    // Other connections see the turns only once they are committed, and the memory tool that Codex
    // starts is a process of its own.
    team.connection().sql("COMMIT");

    ToolHistory history(team.folder() / "home");
    // The page budget depends on the engine, so this must match the "--tool codex" given to the
    // memory tool below; otherwise the two pages could differ in length.
    MemoryInterface tool{Engine::codex, team.file(), false, {}, history};
    const Json call = Json::Object{{"id", 1},
                                   {"method", "tools/call"},
                                   {"params", Json::Object{{"name", "brivel_conversation"},
                                                           {"arguments", Json::Object{{"project", app}}}}}};
    const Json answer = Json::parse(*tool.answer(call.write()));
    const std::string page =
        answer.objectValue().find("result")->objectValue().find("content")->arrayValue()[0].objectValue().find("text")->stringValue();
    // The heading offers older turns, which proves that the page was limited by its budget and
    // does not hold the whole timeline.
    ASSERT_NE(page.find("，更早的请把 before 设为 "), std::string::npos) << page.substr(0, 300);

    const TemporaryFolder root("brivel-codex-page-");
    const fs::path home = root.path() / "home", folder = root.path() / "project", log = root.path() / "model.log";
    Files::createFolder(home / ".codex");
    Files::createFolder(folder);
    const Process::Environment base{{"PATH", Process::currentEnvironment()["PATH"]}, {"HOME", home.string()},
                                    {"CODEX_HOME", (home / ".codex").string()}, {"LANG", "C.UTF-8"},
                                    {"TZ", "UTC"}, {"TMPDIR", root.path().string()}};
    Process::Environment serverEnvironment = base;
    // The tool's name contains "brivel", the name under which the server is registered in the -c
    // options below, and its arguments ask for the same project as the direct call above.
    serverEnvironment.merge(Process::Environment{
        {"FAKE_MODEL_TOOL", "mcp__brivel/brivel_conversation"},
        {"FAKE_MODEL_TOOL_ARGUMENTS", Json(Json::Object{{"project", app}}).write(JsonStyle::serializer)},
        {"FAKE_MODEL_COMMAND", "sleep 0.5"},
        {"FAKE_MODEL_LOG", log.string()}});
    std::optional<Process> server;
    const std::string port = startModelServer(server, root.path(), std::move(serverEnvironment));

    Process::Environment environment = base;
    // The address needs the port, which is known only once the server has started.
    environment.merge(Process::Environment{{"FAKE_MODEL_KEY", "test-key"},
                                           {"FAKE_MODEL_URL", "http://127.0.0.1:" + port + "/v1"},
                                           {"BRIVEL_CODEX", codexProgram.string()}});
    const Json arguments = Json::Array{"--tool", "codex", "--database", team.file().string()};
    // The values after -c are written as JSON because Codex reads them as TOML, which accepts the
    // same quoted strings and arrays. The closing "-" makes Codex take the prompt from its
    // standard input.
    const Process::Result ran =
        runPeer(peers / "codex-offline",
                {"-c", "mcp_servers.brivel.command=" + Json(std::string(BRIVEL_MEMORY_TOOL)).write(JsonStyle::serializer),
                 "-c", "mcp_servers.brivel.args=" + arguments.write(JsonStyle::serializer), "exec",
                 "--skip-git-repo-check", "--json", "-"},
                environment, folder, "读一下项目的对话记录");
    ASSERT_TRUE(ran.succeeded()) << ran.error;

    std::optional<std::string> delivered;
    for (const std::string& output : toolOutputs(Files::readFile(log))) {
        // Picks out the page by a piece of its heading, passing over other tool outputs. If
        // several match, the last is kept.
        if (output.find("的对话记录") != std::string::npos) delivered = output;
    }
    ASSERT_TRUE(delivered) << "the model never got the page";
    EXPECT_EQ(delivered->find("truncated"), std::string::npos);
    // The page is searched for, not compared for equality, since toolOutputs adds a line feed
    // after each part.
    EXPECT_NE(delivered->find(page), std::string::npos);
    // Every turn the heading names, from the oldest to the newest of the page.
    const std::string range = "以下是第 ";
    // Reads the two numbers out of the heading: from "以下是第 7 到 10 轮", stoi stops at the blank
    // after 7, and the search for "到 " then leads to 10.
    const std::size_t at = page.find(range) + range.size();
    const int oldest = std::stoi(page.substr(at));
    const int newest = std::stoi(page.substr(page.find("到 ", at) + std::string("到 ").size()));
    // Without a "before" argument the page ends at the newest of the 80 turns.
    EXPECT_EQ(newest, 80);
    EXPECT_LT(oldest, newest);
    for (int turn = oldest; turn <= newest; ++turn) {
        // The comma ends the number, so that turn 8 is not taken as found in "turn":80.
        EXPECT_NE(delivered->find("\"turn\":" + std::to_string(turn) + ","), std::string::npos) << turn;
    }
}

}  // namespace
}  // namespace brivel::testing
