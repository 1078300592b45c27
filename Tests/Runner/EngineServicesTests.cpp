// Where each engine's program is, whether the user is signed in to it, and which engines can
// archive branches; a temporary home with stand-in programs and the fake Kiln app.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineServices : public testing::FakeKilnTest {
protected:
    // Writes a bash script below the temporary home, ready to run. A second call with the same
    // path replaces the program, which is how a test moves from one behaviour to the next.
    void program(const std::string& relative, const std::string& body) const {
        Files::createFolder((home / relative).parent_path());
        Files::writeFileAtomically(home / relative, "#!/bin/bash\n" + body, static_cast<fs::perms>(0755));
    }
};

TEST_F(EngineServices, InstalledLooksInTheAdaptersPlaces) {
    // Only the home folder's places can be arranged here; the absolute ones follow it in order.
    ASSERT_EQ(adapter(Engine::codex).locations().front(), ".local/bin/codex");
    program(".local/bin/codex", "exit 0\n");
    EXPECT_EQ(installed(Engine::codex), home / ".local/bin/codex");
    Files::setMode(home / ".local/bin/codex", static_cast<fs::perms>(0644));
    // Without execute permission the file is passed over. The result is compared with this path
    // and not with nothing, because the machine may have its own program in one of the absolute
    // places.
    EXPECT_NE(installed(Engine::codex), home / ".local/bin/codex");
    Files::createFolder(home / ".local/bin/cursor-agent");  // a folder is no program
    EXPECT_NE(installed(Engine::cursor), home / ".local/bin/cursor-agent");

    // Claude Code's program is the Kiln app's, whether or not it is there.
    fs::remove(bundle / "Contents/Resources/kiln");
    EXPECT_EQ(installed(Engine::claude), bundle / "Contents/Resources/kiln");
    // With the whole bundle gone there is no path to give, unlike above, where only the program
    // inside it was missing.
    fs::remove_all(bundle);
    EXPECT_EQ(installed(Engine::claude), std::nullopt);
    EXPECT_EQ(loginState(Engine::claude), (LoginState{"未安装", std::nullopt}));
}

TEST_F(EngineServices, ProbesReadWhatTheToolSays) {
    // The script records its arguments and working folder, then writes 300000 spaces before the
    // verdict. If the probe did not empty standard output while waiting, the script would block
    // there and never reach the line that says it is signed in.
    const fs::path seen = root.path() / "seen";
    // More than a pipe holds before the verdict, on standard error after the output.
    program(".local/bin/codex", "echo \"$* $(pwd)\" > '" + seen.string() +
                                    "'\nhead -c 300000 /dev/zero | tr '\\0' ' '\necho 'Logged in using ChatGPT' >&2\n");
    EXPECT_EQ(loginState(Engine::codex), (LoginState{"已登录", std::nullopt}));
    EXPECT_EQ(Files::readFile(seen), "login status " + home.string() + "\n");
    // A non-zero exit does not hide the verdict: the text still decides between signed out and
    // unknown.
    program(".local/bin/codex", "echo 'Not logged in' >&2; exit 1\n");
    EXPECT_EQ(status(Engine::codex), "未登录");

    // The JSON comes only for exactly these arguments, and the noise on standard error must not
    // spoil its reading.
    program(".local/bin/cursor-agent", "[ \"$*\" = 'status --format json' ] && echo '{\"isAuthenticated\": true, "
                                       "\"userInfo\": {\"email\": \"ann@example.com\"}}'; echo noise >&2\n");
    const LoginState cursor = loginState(Engine::cursor);
    EXPECT_EQ(cursor.label, "已登录");
    EXPECT_TRUE(cursor.noteKey && cursor.noteKey->starts_with("cursor.remaining."));

    program(".local/bin/cursor-agent", "");
    // The file is executable, so it counts as installed, but its interpreter does not exist and
    // the start itself fails. That gets its own label, apart from not installed.
    Files::writeFileAtomically(home / ".local/bin/cursor-agent", "#!/nonexistent/shell\n", static_cast<fs::perms>(0755));
    EXPECT_EQ(status(Engine::cursor), "无法启动");
}

TEST_F(EngineServices, AProbeThatNeverEndsIsStopped) {
    const fs::path pid = root.path() / "pid";
    // The shell writes its own process id and then loops for ever, so only the probe's deadline
    // can end it.
    program(".local/bin/codex", "echo $$ > '" + pid.string() + "'\nwhile :; do sleep 1; done\n");
    EXPECT_EQ(status(Engine::codex), "检测超时");
    // Signal 0 sends nothing and only asks whether the process exists. A zombie would still
    // answer, so this also shows that the probe reaped its child.
    EXPECT_NE(::kill(std::stoi(Files::readFile(pid)), 0), 0);

    std::stop_source stop;
    std::jthread cancel([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    // Asked before the script below is written, while the temporary home has no Cursor program.
    EXPECT_EQ(status(Engine::cursor), "未安装");
    program(".local/bin/cursor-agent", "while :; do sleep 1; done\n");
    // A stop request ends the wait early and gives the same label as running out of time.
    EXPECT_EQ(loginState(Engine::cursor, stop.get_token()), (LoginState{"检测超时", std::nullopt}));
}

TEST_F(EngineServices, ClaudeCodeIsAskedOfKiln) {
    EXPECT_EQ(loginState(Engine::claude), (LoginState{"已登录", std::nullopt}));
    put("auth.exit", "1");  // the check did not succeed: still to be verified
    EXPECT_EQ(status(Engine::claude), "未确认");
    answer("auth", R"({"loggedIn":false})");
    EXPECT_EQ(status(Engine::claude), "未登录");

    // The signed-out answer is not withdrawn, yet the failing check decides the label: Kiln's own
    // health comes before the login. The fixture must already hold data.checks as an array.
    Json doctor = Json::parse(testing::kilnFixture("doctor.json"));
    doctor.objectValue().find("data")->objectValue().find("checks")->arrayValue().push_back(
        JsonObject{{"code", "proxy_stopped"}, {"status", "error"}});
    answer("doctor", doctor.write(JsonStyle::serializer));
    EXPECT_EQ(status(Engine::claude), "请检查 Kiln");
    // An empty capabilities reply outranks even the failing check and leaves the state
    // unconfirmed.
    answer("capabilities", "{}");
    EXPECT_EQ(status(Engine::claude), "未确认");
}

TEST_F(EngineServices, BranchArchiveNeedsTheInstalledMemoryTool) {
    const fs::path memory = data / "Brivel/bin/brivel-memory";
    for (const Engine engine : allEngines) EXPECT_FALSE(AgentClient::supportsBranchArchive(engine));
    Files::createFolder(memory.parent_path());
    // A file with nothing but its first line is enough here, so long as it is in place and
    // executable.
    Files::writeFileAtomically(memory, "#!/bin/sh\n", static_cast<fs::perms>(0755));
    EXPECT_TRUE(AgentClient::supportsBranchArchive(Engine::codex));
    EXPECT_FALSE(AgentClient::supportsBranchArchive(Engine::claude));
    {
        // Claude Code counts as able only while this object lives; the block ends it before the
        // Cursor checks.
        const AgentClient::OfflineFixture fixture;
        EXPECT_TRUE(AgentClient::supportsBranchArchive(Engine::claude));
    }

    // Cursor: registered is not enough, it must be allowed too.
    Files::createFolder(home / ".cursor");
    Files::writeFileAtomically(home / ".cursor/mcp.json", R"({"mcpServers": {"brivel": {"command": ")" + memory.string() + "\"}}}");
    EXPECT_FALSE(AgentClient::supportsBranchArchive(Engine::cursor));
    // The given program does not exist, so the permission that connect adds cannot come from
    // running it.
    ToolSetup(home, memory).connect(Engine::cursor, "/nonexistent/cursor-agent");
    EXPECT_TRUE(AgentClient::supportsBranchArchive(Engine::cursor));
}

}  // namespace
}  // namespace brivel
