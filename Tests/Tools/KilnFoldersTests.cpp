// The folders a Kiln-hosted Claude Code run works in, and a real Claude Code run started through
// the fake Kiln program in a shared checkout.
#include <gtest/gtest.h>


#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Shell.hpp"
#include "Tools/FakeKiln.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::edited;
using testing::kilnFixture;
using testing::refusal;

// The same refusal answers a folder that is not shared and a shared folder that is no checkout.
const std::string notShared = "读写需先在 Kiln 中共享单独的 Git 副本，并在员工设置中选择同一目录。未自动共享。";
const std::string badChat = "Kiln 专用聊天目录异常或含文件，已停止共享。";

// Starts each test with a project that passes both conditions for writing: it holds a ".git"
// folder and Kiln lists it as shared. The tests then take one condition away.
class KilnFolders : public testing::FakeKilnTest {
protected:
    KilnFolders() {
        Files::createFolder(project / ".git");
        share({project.string()});
    }

    // Replaces the whole list of shared folders, so share({}) withdraws everything. It starts
    // again from the recorded report, which also undoes any other change made to the doctor
    // answer.
    void share(const std::vector<std::string>& folders) {
        Json::Array list(folders.begin(), folders.end());
        answer("doctor", edited(kilnFixture("doctor.json"), {"data", "environment", "projects"}, Json(list)));
    }

    fs::path project = root.path() / "project";
    // Just the expected path. Nothing creates the folder here, so a test can tell whether the
    // runtime did.
    fs::path chat = data / "Brivel Kiln Chat";
};

TEST_F(KilnFolders, WriteRunsWorkInTheSharedCheckoutOnly) {
    EXPECT_EQ(kiln.workingDirectory(project, true), project);
    EXPECT_FALSE(fs::exists(chat));

    // The same folder spelled with a trailing slash does not count as shared: the listed path has
    // to match as written.
    share({project.string() + "/"});
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, true); }), notShared);
    share({});
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, true); }), notShared);

    // A worktree's ".git" file, and a ".git" reached through a link, are no checkouts.
    share({project.string()});
    // The folder has to go before a file of the same name can take its place; the link below needs
    // the same.
    fs::remove(project / ".git");
    Files::writeFileAtomically(project / ".git", "gitdir: /elsewhere/.git/worktrees/x\n");
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, true); }), notShared);
    fs::remove(project / ".git");
    Files::createFolder(root.path() / "real.git");
    fs::create_directory_symlink(root.path() / "real.git", project / ".git");
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, true); }), notShared);
    EXPECT_FALSE(KilnRuntime::isCheckout(project));
    EXPECT_FALSE(KilnRuntime::isCheckout(home));
}

TEST_F(KilnFolders, ReadOnlyRunsGetTheEmptyChatFolder) {
    share({});
    // Nothing is shared and the project is ignored: a read-only run gets the chat folder, created
    // on this first call. The repeated call below must accept the folder that now exists, as long
    // as it is empty.
    EXPECT_EQ(kiln.workingDirectory(project, false), chat);
    EXPECT_EQ(Files::mode(chat), Files::privateFolderMode);
    EXPECT_EQ(kiln.workingDirectory(project, false), chat);

    // Even an empty file that the system might leave counts as content. The folder is never
    // emptied for the caller, it is refused.
    Files::writeFileAtomically(chat / ".DS_Store", "");
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, false); }), badChat);
    fs::remove_all(chat);
    Files::createFolder(root.path() / "elsewhere");
    // The link leads to an empty folder, so the refusal is for the link and not for what it holds.
    fs::create_directory_symlink(root.path() / "elsewhere", chat);
    EXPECT_EQ(refusal([&] { KilnRuntime::chatDirectory(); }), badChat);
}

TEST_F(KilnFolders, OnlyAConnectedKilnGivesAFolder) {
    // The doctor answer is still the good one, so the run gets as far as the sign-in. The refusal
    // is the setup state's message behind a "Kiln · " prefix.
    answer("auth", R"({"loggedIn":false})");
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, false); }), "Kiln · 请在 Kiln 浏览器完成 Claude 授权。");
    // The account is now signed out and locked as well; the locked account from the doctor report
    // is what gets reported.
    answer("doctor", edited(kilnFixture("doctor.json"), {"data", "checks"},
                            Json(Json::Array{JsonObject{{"code", "host_virtualization_ready"}, {"status", "ok"}},
                                             JsonObject{{"code", "account_locked"}, {"status", "error"}}})));
    EXPECT_EQ(refusal([&] { kiln.workingDirectory(project, true); }), "Kiln · 请在 Kiln 解锁本机账户。");
    // The first call was a read-only one, so this shows that the connection is checked before the
    // chat folder is made.
    EXPECT_FALSE(fs::exists(chat));
}

TEST_F(KilnFolders, CatalogueUsesTheChatFolderOnlyWhenShared) {
    answer("auth", R"({"loggedIn":false})");  // the sign-in is not looked at
    // Looking for the catalogue folder must not create it, unlike workingDirectory with a
    // read-only run.
    EXPECT_EQ(kiln.catalogDirectory(), std::nullopt);
    EXPECT_FALSE(fs::exists(chat));
    share({chat.string()});
    EXPECT_EQ(kiln.catalogDirectory(), chat);
    EXPECT_FALSE(fs::exists(state / "auth.seen"));
}

TEST_F(KilnFolders, ClaudeCodeRunsThroughTheKilnProgram) {
    const fs::path nodeModules = BRIVEL_NODE_MODULES;
    BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/claude");
    // The fixture made an empty ".git" folder, enough for isCheckout. The real Claude Code gets a
    // real repository.
    testing::runChecked("git init -q " + testing::shellQuoted(project.string()) + " 2>&1");
    Files::writeFileAtomically(project / "a.txt", "hello\n");

    // Declared out here so that the server lives until the end of the test; the run below talks to
    // it.
    std::optional<Process> server;
    const std::string port = testing::startModelServer(server, root.path());
    // What the machine's own set-up holds: the model service and its key.
    put("claude.program", (nodeModules / ".bin/claude").string());
    put("claude.env", "ANTHROPIC_BASE_URL=http://127.0.0.1:" + port + "\nANTHROPIC_API_KEY=test-key\nDISABLE_TELEMETRY=1\n"
                      "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1\nDISABLE_AUTOUPDATER=1\n");

    const fs::path folder = kiln.workingDirectory(project, true);
    AgentRequest request;
    request.directory = folder.string();
    request.replyFile = root.path() / "reply.txt";
    request.access = EmployeeAccess::workspaceWrite;
    // The Kiln program takes "claude" as its first word and the adapter's usual arguments after
    // it.
    std::vector<std::string> arguments{"claude"};
    const ClaudeAdapter adapter;
    for (std::string& word : adapter.arguments(request)) arguments.push_back(std::move(word));
    Process::Launch run(kiln.cli(), arguments);
    run.folder = folder;
    run.environment = KilnRuntime::environment();
    run.input = Process::Input::bytes("看看项目");
    run.output = Process::Output::capture();
    run.error = Process::Output::capture(1'000'000);
    Process claude(std::move(run));
    const Process::Result result = claude.wait(Process::Clock::now() + 120s, 50ms);
    // Checked before the exit status, so that a run that hit the 120 s limit is not reported as an
    // ordinary failure.
    ASSERT_FALSE(result.timedOut);
    ASSERT_TRUE(result.succeeded()) << result.error << result.output;

    const AgentReply reply = adapter.reply(result.output, request);
    EXPECT_EQ(reply.text, "完成了。");
    EXPECT_EQ(reply.usage, (TokenUsage{2220, 2000, 10}));
    EXPECT_EQ(steps(Engine::claude, result.output, folder.string()).size(), 3u);

    // The program got the working folder and the fixed environment, nothing of the host's.
    const std::string record = seen("claude");
    const std::vector<std::string_view> lines = Text::lines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("claude --print --output-format stream-json"));
    EXPECT_EQ(lines[1], project.string());
    // The line breaks on both sides make this match a whole line, so a longer PATH that merely
    // contains these folders would fail.
    EXPECT_NE(record.find("\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos);
    EXPECT_EQ(record.find("ANTHROPIC"), std::string::npos);
    EXPECT_EQ(record.find("/opt/private/bin"), std::string::npos);
}

}  // namespace
}  // namespace brivel
