// A session of the real Claude Code (Tests/node_modules), run against the fake model server,
// whose first message is a long paste: Claude Code writes that message twice before the first
// line that names its working folder, so the folder stands more than 2 MB into the log.
#include <gtest/gtest.h>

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

const fs::path claudeProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/claude";

TEST(ConversationInClaudeCode, ASessionOpenedWithALongPasteIsShownWithItsLaterTurns) {
    BRIVEL_REQUIRE_PEERS(claudeProgram);
    const TemporaryFolder root("brivel-claude-paste-");
    const fs::path home = root.path() / "home", folder = root.path() / "project";
    Files::createFolder(home);
    Files::createFolder(folder);
    // Only PATH comes from the environment of the test run. HOME lies in the temporary folder, so
    // the log that Claude Code writes lands where the test looks for it and no earlier session is
    // mixed in.
    const Process::Environment base{{"PATH", Process::currentEnvironment()["PATH"]}, {"HOME", home.string()},
                                    {"LANG", "C.UTF-8"}, {"TZ", "UTC"}, {"TMPDIR", root.path().string()}};
    Process::Environment serverEnvironment = base;
    // Each pair holds a piece of a prompt and the reply to it that the assertions below expect.
    // The long paste only begins with its piece.
    serverEnvironment.merge(Process::Environment{
        {"FAKE_MODEL_REPLIES", R"([["再总结一句","总结：日志里只有一种行。"],["请看下面的日志","日志读完了。"]])"}});
    std::optional<Process> server;
    const std::string port = startModelServer(server, root.path(), std::move(serverEnvironment));
    Process::Environment environment = base;
    environment.merge(Process::Environment{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:" + port},
                                           {"ANTHROPIC_API_KEY", "test-key"}, {"DISABLE_TELEMETRY", "1"},
                                           {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}, {"DISABLE_AUTOUPDATER", "1"}});
    // Both runs share the fixed options, the environment and the folder; only the added arguments
    // and the prompt differ. A failed run is recorded, but the test goes on.
    const auto run = [&](std::vector<std::string> more, std::string prompt) {
        std::vector<std::string> arguments = {"--print", "--output-format", "stream-json", "--verbose",
                                              "--setting-sources", "", "--tools", "Read", "--permission-mode", "dontAsk"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const Process::Result ran = runPeer(claudeProgram, std::move(arguments), environment, folder, std::move(prompt));
        EXPECT_TRUE(ran.succeeded()) << ran.error;
    };

    // 1.1 MB: about 280k tokens, within what the model takes.
    std::string paste = "请看下面的日志：\n";
    while (paste.size() < 1'100'000) paste += "第一行日志内容 abc 0123456789\n";
    run({}, paste);
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".claude/projects")) {
        if (entry.path().extension() == ".jsonl") logs.push_back(entry.path());
    }
    // There must be exactly one log, since its file name gives the id of the session to resume.
    ASSERT_EQ(logs.size(), 1u) << logs.front() << " " << logs.back();
    const std::string id = logs[0].stem().string();
    // The limit is 2,097,152 bytes. Two copies of a paste of at least 1,100,000 bytes pass it with
    // some 100,000 to spare, so a shorter paste would no longer push the folder that deep.
    ASSERT_GT(Files::readFile(logs[0]).find(R"("cwd")"), std::size_t(2) << 20) << "the log no longer tests what it should";
    // Resuming by id adds the second turn to the same session, which the page must show after the
    // first.
    run({"--resume", id}, "再总结一句");

    MemoryTeam team;
    // The tool refuses a folder that no member is bound to. This member gets no turns, so both
    // turns on the page come from the log of Claude Code.
    team.employee("A", "小王", folder.string());
    ToolHistory history(home);
    MemoryInterface tool{Engine::claude, team.file(), false, {}, history};
    const Json call = Json::Object{{"id", 1},
                                   {"method", "tools/call"},
                                   {"params", Json::Object{{"name", "brivel_conversation"},
                                                           {"arguments", Json::Object{{"project", folder.string()}}}}}};
    const Json answer = Json::parse(*tool.answer(call.write()));
    const std::string page =
        answer.objectValue().find("result")->objectValue().find("content")->arrayValue()[0].objectValue().find("text")->stringValue();
    // The first line of the page is its heading; the JSON list of turns starts after the line
    // feed.
    const auto line = page.find('\n');
    ASSERT_NE(line, std::string::npos) << page;
    const Json::Array turns = Json::parse(page.substr(line + 1)).arrayValue();
    ASSERT_EQ(turns.size(), 2u) << page.substr(0, 400);
    const Json::Object &first = turns[0].objectValue(), &later = turns[1].objectValue();
    EXPECT_EQ(first.find("with")->stringValue(), "直接对话 · Claude Code");
    // Only the beginning is compared, because the page cuts long user texts.
    EXPECT_TRUE(first.find("user")->stringValue().starts_with("请看下面的日志：\n第一行日志内容")) << first.find("user")->stringValue().substr(0, 80);
    EXPECT_EQ(first.find("reply")->stringValue(), "日志读完了。");
    EXPECT_EQ(later.find("user")->stringValue(), "再总结一句");
    EXPECT_EQ(later.find("reply")->stringValue(), "总结：日志里只有一种行。");

    // The whole-log walk of the session catalogue finds it in its folder too.
    std::vector<std::string> found;
    // A new ToolHistory walks the same home. Comparing the whole list shows that the session is
    // found once, with its folder, and that nothing else is.
    ToolHistory(home).everywhere([&](const ToolHistory::Kept& kept) { found.push_back(kept.id + " " + kept.folder); });
    EXPECT_EQ(found, std::vector<std::string>{id + " " + folder.string()});
}

}  // namespace
}  // namespace brivel::testing
