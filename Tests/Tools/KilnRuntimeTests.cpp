// The Kiln program run through the fake app: location, the ownership check standing for the
// signature, the command line, the answer's limits and the setup state read from it.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeKilnTest;
using testing::refusal;
using Command = KilnRuntime::Command;
using Step = KilnRuntime::Step;

const std::string unverified = "无法验证 Kiln 开发者签名。已停止，请检查安装来源。";

// Lists what is left in a folder. The tests use it on the temporary folder to show that a run
// removed its private folder, whether it succeeded, was refused, timed out or was cancelled.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

using KilnRuntimeTest = FakeKilnTest;

TEST_F(KilnRuntimeTest, CommandTable) {
    // Words and deadline in seconds for each command. The two that wait for a person or a machine
    // to start get ten minutes. "refresh.json" is a relative name, so that command depends on
    // running in the folder its request was written to.
    const std::vector<std::tuple<Command, std::vector<std::string>, int>> table = {
        {Command::capabilities, {"agent", "capabilities"}, 20},
        {Command::doctor, {"agent", "doctor"}, 20},
        {Command::initialization, {"agent", "call", "initialization.status"}, 20},
        {Command::auth, {"claude", "auth", "status"}, 20},
        {Command::login, {"login"}, 600},
        {Command::start, {"start"}, 600},
        {Command::roster, {"account", "list"}, 20},
        {Command::quotas, {"agent", "call", "claude-accounts.get"}, 20},
        {Command::refreshQuota, {"agent", "call", "claude-accounts.change", "--input", "refresh.json"}, 28},
    };
    for (const auto& [command, words, seconds] : table) {
        EXPECT_EQ(KilnRuntime::args(command), words);
        EXPECT_EQ(KilnRuntime::deadline(command).count(), seconds);
    }
}

TEST_F(KilnRuntimeTest, LocatesTheFirstPlaceThatExists) {
    EXPECT_EQ(KilnRuntime::locations().front(), "/Applications/Kiln.app");
    // An app there would be found before the fixture's, and the expectations below would be about
    // that one.
    if (fs::exists("/Applications/Kiln.app")) GTEST_SKIP() << "this machine has an app in /Applications";
    EXPECT_EQ(KilnRuntime::locate(), kiln);
    // A plain file in the home folder's Applications comes first, and is then refused.
    Files::createFolder(home / "Applications");
    // locate goes by existence alone and does not try the next place when the first turns out to
    // be unusable; verifiedApp is what refuses it.
    Files::writeFileAtomically(home / "Applications/Kiln.app", "not an app");
    const std::optional<KilnRuntime> found = KilnRuntime::locate();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->app, home / "Applications/Kiln.app");
    EXPECT_EQ(refusal([&] { found->verifiedApp(); }), unverified);
    fs::remove_all(home / "Applications");
    // Takes away the fixture's own app too, so that no place is left.
    fs::remove_all(data / "Brivel/Tools");
    EXPECT_EQ(KilnRuntime::locate(), std::nullopt);
}

TEST_F(KilnRuntimeTest, OwnershipAndWritePermissionStandForTheSignature) {
    EXPECT_EQ(kiln.verifiedApp(), bundle);
    // One path of the chain from the folders above the bundle down to the program, and a mode that
    // lets others write to it.
    struct Case {
        const char* what;
        fs::path path;
        fs::perms mode;
    };
    const fs::path resources = bundle / "Contents/Resources";
    // 0770 and 0775 open the path to the group but not to everyone, and 0707 to everyone but not
    // to the group, so each of the two write bits has to be refused by itself.
    for (const Case& c : {Case{"group-writable folder above", data / "Brivel", static_cast<fs::perms>(0770)},
                          Case{"world-writable bundle", bundle, static_cast<fs::perms>(0707)},
                          Case{"group-writable folder of the program", resources, static_cast<fs::perms>(0775)}}) {
        const fs::perms before = Files::mode(c.path);
        Files::setMode(c.path, c.mode);
        EXPECT_EQ(refusal([&] { kiln.verifiedApp(); }), unverified) << c.what;
        // Every command checks the program first, before anything is launched.
        EXPECT_EQ(refusal([&] { kiln.run(Command::doctor); }), unverified) << c.what;
        // Put back before the next case, which would otherwise be refused for this path and prove
        // nothing about its own.
        Files::setMode(c.path, before);
    }
    // The refused runs never reached the program, which leaves this file when it is started.
    EXPECT_FALSE(fs::exists(state / "doctor.seen"));
    // The system's temporary folder is writable by everyone.
    TemporaryFolder shared("kiln-shared-", "/tmp");
    // The link's target is the bundle that passed above, so the refusal is owed to the way there
    // and not to the app.
    fs::create_directory_symlink(bundle, shared.path() / "Kiln.app");
    EXPECT_EQ(refusal([&] { KilnRuntime{shared.path() / "Kiln.app"}.verifiedApp(); }), unverified);
    // A program that is not an executable file.
    fs::remove(resources / "kiln");
    // A folder can carry execute permission as well, so the permission bits alone do not show that
    // this is a program.
    Files::createFolder(resources / "kiln");
    EXPECT_EQ(refusal([&] { kiln.verifiedApp(); }), unverified);
    EXPECT_EQ(refusal([&] { KilnRuntime{data / "Nothing.app"}.verifiedApp(); }), unverified);
}

TEST_F(KilnRuntimeTest, RunsInAPrivateFolderWithTheFixedEnvironment) {
    const KilnRuntime::Output output = kiln.run(Command::doctor);
    // The answer comes back byte for byte; reading it as JSON is left to the callers.
    EXPECT_EQ(output.data, testing::kilnFixture("doctor.json"));
    EXPECT_EQ(output.exit, 0);
    const std::string record = seen("doctor");
    const std::vector<std::string_view> lines = Text::lines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "agent doctor");
    EXPECT_TRUE(lines[1].starts_with((temporary / "Brivel-Kiln-").string())) << lines[1];
    // "Brivel-Kiln-" has 12 characters; what follows has to be a UUID, so that two runs do not
    // share a folder.
    EXPECT_TRUE(UUID::parse(fs::path(lines[1]).filename().string().substr(12)));
    // bash adds PWD, SHLVL and "_" of its own.
    std::vector<std::string_view> variables(lines.begin() + 2, lines.end());
    // Removes what the shell running the fake program sets for itself, leaving what the runtime
    // passed on.
    std::erase_if(variables, [](std::string_view line) {
        return line.empty() || line.starts_with("PWD=") || line.starts_with("SHLVL=") || line.starts_with("_=") || line.starts_with("OLDPWD=");
    });
    std::vector<std::string> expected{"HOME=" + home.string(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TMPDIR=" + temporary.string()};
    // These four are handed on from the test's own environment and may be unset there, in which
    // case they are not expected.
    for (const char* name : {"LANG", "LOGNAME", "SHELL", "USER"})
        if (const char* value = std::getenv(name)) expected.push_back(std::string(name) + "=" + value);
    // Only the expected list is sorted here, so the record has to name its variables in sorted
    // order already.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<std::string>(variables.begin(), variables.end()), expected);
    // The private folder is gone afterwards.
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(KilnRuntimeTest, RefreshWritesItsRequestAndNeedsAnAccount) {
    // An empty id and no id are refused alike, before a private folder is made or the program is
    // started.
    EXPECT_EQ(refusal([&] { kiln.run(Command::refreshQuota, ""); }), "请先选择 Kiln 账号");
    EXPECT_EQ(refusal([&] { kiln.run(Command::refreshQuota); }), "请先选择 Kiln 账号");
    EXPECT_FALSE(fs::exists(state / "refreshQuota.seen"));
    EXPECT_TRUE(entries(temporary).empty());
    answer("refreshQuota", R"({"protocol":1,"status":"completed","version":"2.4.1","data":{}})");
    kiln.run(Command::refreshQuota, "acct/1");
    // Read from the copy kept by the fake program, since the request itself went away with the
    // private folder. The slash in the id must arrive unchanged.
    const Json request = Json::parse(Files::readFile(state / "refresh.seen"));
    EXPECT_EQ(request, Json(JsonObject{{"action", "refresh"}, {"id", "acct/1"}}));
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(KilnRuntimeTest, ExitStatusesAndTheOutputLimit) {
    // The same exit status means different things: for auth, 1 can be the answer "not signed in",
    // so it is returned with its data for KilnRuntime::authorization to judge. For doctor it is a
    // failure.
    put("auth.exit", "1");
    put("doctor.exit", "1");
    const KilnRuntime::Output auth = kiln.run(Command::auth);
    EXPECT_EQ(auth.exit, 1);
    EXPECT_EQ(auth.data, testing::kilnFixture("auth.json"));
    EXPECT_EQ(refusal([&] { kiln.run(Command::doctor); }), "无法读取 Kiln 状态，请打开 Kiln 后重试。");
    put("start.exit", "3");
    EXPECT_EQ(refusal([&] { kiln.run(Command::start); }), "操作未完成，请回到 Kiln 检查授权或启动进度。");
    // login and start have their output discarded.
    answer("login", "ignored");
    EXPECT_EQ(kiln.run(Command::login).data, "");

    // Exactly the limit is accepted and one byte more is refused. The answer is not cut off at the
    // limit, since a shortened one could be misread.
    put("roster.bytes", std::to_string(KilnRuntime::outputLimit));
    EXPECT_EQ(kiln.run(Command::roster).data.size(), KilnRuntime::outputLimit);
    put("roster.bytes", std::to_string(KilnRuntime::outputLimit + 1));
    EXPECT_EQ(refusal([&] { kiln.run(Command::roster); }), "Kiln 状态响应过大，未读取。");

    // A program that cannot start.
    fs::remove(bundle / "Contents/Resources/kiln");
    // Owned by the user and executable, so it passes verifiedApp; the start itself fails because
    // the script's interpreter does not exist.
    Files::writeFileAtomically(bundle / "Contents/Resources/kiln", "#!/nonexistent/interpreter\n", static_cast<fs::perms>(0700));
    EXPECT_EQ(refusal([&] { kiln.run(Command::doctor); }), "无法运行 Kiln，请检查安装。");
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(KilnRuntimeTest, EveryWaitHasADeadline) {
    // Cuts the waits to one second. It has to stay in scope for both runs of this test.
    const KilnRuntime::ShortDeadlines deadlines(1s);
    put("doctor.sleep", "");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(refusal([&] { kiln.run(Command::doctor); }), "等待超时，请在 Kiln 核对当前状态。");
    // Well below doctor's normal 20 s, so the shortened deadline must be what ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(entries(temporary).empty());

    // The program answers and ends, but leaves a process behind that holds its standard output.
    put("capabilities.grandchild", "");
    // The program's end is not enough: the run also waits for its output to close, and that wait
    // has to fall under the deadline too.
    EXPECT_EQ(refusal([&] { kiln.run(Command::capabilities); }), "等待超时，请在 Kiln 核对当前状态。");
    const pid_t grandchild = std::stoi(Files::readFile(state / "grandchild.pid"));
    ::kill(grandchild, SIGKILL);  // not the bridge's to end: its program had already ended
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(KilnRuntimeTest, CancellationEndsTheRun) {
    put("doctor.sleep", "");
    std::stop_source stop;
    // Joined when the test ends and destroyed before stop, which it holds by reference. The pause
    // gives the run time to start, so the first call is cancelled on the way.
    std::jthread cancel([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    EXPECT_THROW(kiln.run(Command::doctor, std::nullopt, stop.get_token()), CancellationError);
    // The token is already stopped at this point, so this run must be cancelled at once instead of
    // sleeping.
    EXPECT_THROW(kiln.run(Command::doctor, std::nullopt, stop.get_token()), CancellationError);
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(KilnRuntimeTest, InspectAndAdvance) {
    EXPECT_EQ(kiln.inspect().step, Step::connected);
    // The installation question belongs to the start step; with a running machine it is not asked.
    EXPECT_FALSE(fs::exists(state / "initialization.seen"));
    // Cleared so that the check further down tells whether the next inspect asked for the sign-in
    // again.
    fs::remove(state / "auth.seen");

    // A stopped machine that "start" brings up.
    answer("doctor", testing::edited(testing::kilnFixture("doctor.json"), {"data", "checks"},
                                     Json(Json::Array{JsonObject{{"code", "host_virtualization_ready"}, {"status", "ok"}},
                                                      JsonObject{{"code", "config_valid"}, {"status", "ok"}},
                                                      JsonObject{{"code", "account_unlocked"}, {"status", "ok"}},
                                                      JsonObject{{"code", "proxy_running"}, {"status", "ok"}},
                                                      JsonObject{{"code", "environment_not_ready"}, {"status", "error"}}})));
    // Answers in this folder take over once "start" has run, so the doctor report turns from
    // stopped to ready without the test stepping in.
    Files::createFolder(state / "after-start");
    Files::writeFileAtomically(state / "after-start/doctor.json", testing::kilnFixture("doctor.json"));
    EXPECT_EQ(kiln.inspect().step, Step::start);
    // The sign-in can only be checked inside a running machine, so inspect stops before it.
    EXPECT_FALSE(fs::exists(state / "auth.seen"));
    // advance looks at the present state first and acts only when the step it was given is still
    // the current one; otherwise it returns what it found.
    EXPECT_EQ(kiln.advance(Step::login).step, Step::start);  // not current: nothing is run
    EXPECT_FALSE(fs::exists(state / "start.seen"));
    // Runs "start" and then inspects again, which leads through the ready report and the sign-in
    // to connected.
    EXPECT_EQ(kiln.advance(Step::start).step, Step::connected);
    EXPECT_TRUE(fs::exists(state / "start.seen"));

    answer("auth", R"({"loggedIn":false})");
    put("auth.exit", "1");
    Files::createFolder(state / "after-login");
    Files::writeFileAtomically(state / "after-login/auth.json", testing::kilnFixture("auth.json"));
    // The exit status has to change with the answer: a signed-in answer with status 1 would stay
    // at verify.
    Files::writeFileAtomically(state / "after-login/auth.exit", "0");
    EXPECT_EQ(kiln.inspect().step, Step::login);
    EXPECT_EQ(kiln.advance(Step::login).step, Step::connected);

    answer("capabilities", "{}");
    EXPECT_EQ(refusal([&] { kiln.inspect(); }), "Kiln 版本或接口不兼容，请检查完整版的更新。");
}

}  // namespace
}  // namespace brivel
