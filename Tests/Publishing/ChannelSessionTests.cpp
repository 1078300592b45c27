// The session runner with its real inline script, run by /usr/bin/python3 against the stub tool.
#include "BrivelCore/Publishing/ChannelSession.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "BrivelCore/Foundation/Paths.hpp"

#include "Publishing/ConnectorSupport.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::bytesOf;
using testing::failure;
using testing::textOf;

// The state handed to the runs that need a session. It carries one cookie because a state with an
// empty cookie list does not pass ChannelSession::valid.
const std::string session = R"({"cookies":[{"name":"sid","value":"s1"}],"origins":[]})";

// One connector folder serves the whole suite, so its environment variables and stub files outlive
// a single test. What a test changes there has to be reset in SetUp or put back by the test
// itself.
class ChannelSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { connector = std::make_unique<testing::ConnectorFolder>(); }
    static void TearDownTestSuite() { connector.reset(); }
    // The stub's behaviour, its records and the close-page file lie in the shared source folder
    // and would carry over. Old records matter most: seenWith returns the first match, so a test
    // would read the run before its own.
    void SetUp() override {
        connector->behave("{}");
        connector->forgetSeen();
        fs::remove(connector->source() / "close-page");
    }
    static inline std::unique_ptr<testing::ConnectorFolder> connector;
    // Takes its list of child processes when the fixture is built, before SetUp, and checks it
    // again when the fixture is destroyed. It polls 60 times at 100 ms, so a stopped or closed
    // process has about six seconds to disappear before the test fails.
    testing::NoProcessLeft noProcessLeft;
};

// A session is a JSON object with a non-empty "cookies" array holding objects and an "origins"
// array, which may be empty. Further keys are allowed and a cookie needs no name, but one
// non-object among the cookies, as in [{}, 1], refuses the whole text.
TEST(ChannelSessionValid, Sessions) {
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"cookies":[{}],"origins":[]})", true},
        {R"({"cookies":[{"name":"a"}],"origins":[{"origin":"x"}],"extra":1})", true},
        {R"({"cookies":[],"origins":[]})", false},
        {R"({"cookies":[{}]})", false},
        {R"({"cookies":[{}],"origins":{}})", false},
        {R"({"cookies":[{}, 1],"origins":[]})", false},
        {R"({"cookies":{},"origins":[]})", false},
        {R"([{"cookies":[{}],"origins":[]}])", false},
        {"null", false},
        {"", false},
        {R"({"cookies":[{}],"origins":[])", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ChannelSession::valid(bytesOf(text)), expected) << text;

    // Size is refused before parsing: one byte under 4 MiB is the most.
    const std::string head = R"({"cookies":[{}],"origins":[],"pad":")";
    // The 2 stands for the closing quote and brace, so head, filling and ending come to exactly
    // 4,194,303 bytes.
    std::string padded = head + std::string(4'194'303 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 4'194'303u);
    EXPECT_TRUE(ChannelSession::valid(bytesOf(padded)));
    // The extra x goes inside the "pad" string, so the text stays well-formed JSON with the same
    // structure. Its size, now 4,194,304, is the one reason left to refuse it.
    padded.insert(head.size(), "x");
    EXPECT_FALSE(ChannelSession::valid(bytesOf(padded)));
}

// Follows a login from the arguments to the returned bytes, then reads the stub's records to see
// which umask, marker path, environment and log folder the tool was given.
TEST_F(ChannelSessionTest, LoginWithoutSessionReturnsTheSavedStateOnly) {
    const Data output = ChannelSession::run({"tencent", "login", "--account", "shop_a", "--headed"}, std::nullopt, 20);
    // Only the session reaches the caller, compact; the tool's own printing is lost.
    EXPECT_EQ(textOf(output), R"({"cookies":[{"name":"fresh"}],"origins":[]})");

    const auto dispatched = connector->seenWith("action");
    ASSERT_TRUE(dispatched);
    const JsonObject& seen = *dispatched;
    // The mask takes the group and other permission bits from files the tool creates. The record
    // holds it in decimal: 7 * 8 + 7 = 63.
    EXPECT_EQ(seen.find("umask")->numberText(), "63");  // 0o077
    EXPECT_TRUE(seen.find("marker_mode")->isNull());    // no session came in ("null"): no marker
    EXPECT_EQ(seen.find("folder")->stringValue(), fs::canonical(connector->source()).string());
    // The marker path is recorded even though no marker file was written. Its name joins platform
    // and account, and its second parent is the brivel-sau- work folder, which must be gone once
    // run returns.
    const std::string marker = seen.find("marker")->stringValue();
    EXPECT_TRUE(fs::path(marker).filename() == "tencent_shop_a.json");
    EXPECT_TRUE(marker.find("/brivel-sau-") != std::string::npos) << marker;
    EXPECT_FALSE(fs::exists(fs::path(marker).parent_path().parent_path()));  // the account folder is removed

    const JsonObject& environment = seen.find("environment")->objectValue();
    std::vector<std::string> names;
    for (const auto& member : environment) names.push_back(member.key);
    // Sorted so that the order of the variables does not matter. The exact comparison also shows
    // that TMPDIR and XDG_DATA_HOME, which the connector folder sets in the test process, are not
    // passed on to the tool.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "LANG", "PATH", "PLAYWRIGHT_BROWSERS_PATH"}));
    EXPECT_EQ(environment.find("PATH")->stringValue(), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(environment.find("HOME")->stringValue(), connector->home().string());
    EXPECT_EQ(environment.find("PLAYWRIGHT_BROWSERS_PATH")->stringValue(),
              (SocialUpload::root() / "browser").string());

    // The tool's logger was set up in a temporary folder, gone now; nothing landed in its folders.
    const auto logged = connector->seenWith("log_folder");
    ASSERT_TRUE(logged);
    EXPECT_TRUE(logged->find("log_folder")->stringValue().find("brivel-log-") != std::string::npos);
    EXPECT_FALSE(fs::exists(logged->find("log_folder")->stringValue()));
    EXPECT_TRUE(connector->seenWith("log_removed"));
    EXPECT_FALSE(fs::exists(connector->source() / "logs"));
    EXPECT_FALSE(fs::exists(connector->source() / "cookies"));
}

// The session goes in as bytes, reaches the browser context unchanged and comes back as whatever
// state the tool saved.
TEST_F(ChannelSessionTest, TheSessionReachesTheBrowserFromMemory) {
    // The stub saves this state in place of its default one. Its cookie differs from the one
    // passed in, so the result cannot be a mere echo of the input.
    connector->behave(R"({"fresh": {"cookies":[{"name":"renewed"}],"origins":[]}})");
    const std::vector<std::string> draft{"tencent", "upload-video", "--account", "shop_a", "--file", "/f.mp4",
                                         "--title=标题", "--desc=正文", "--draft", "--headed"};
    EXPECT_EQ(textOf(ChannelSession::run(draft, bytesOf(session), 20)),
              R"({"cookies":[{"name":"renewed"}],"origins":[]})");
    const auto dispatched = connector->seenWith("action");
    ASSERT_TRUE(dispatched);
    // With a session given, the marker file exists and its owner alone can read and write it: 6 *
    // 64 = 384. The login test sees null here.
    EXPECT_EQ(dispatched->find("marker_mode")->numberText(), "384");  // 0o600
    EXPECT_EQ(dispatched->find("title")->stringValue(), "标题");
    const auto opened = connector->seenWith("context");
    ASSERT_TRUE(opened);
    // Both sides are compared as parsed JSON, so spacing in the text plays no part.
    EXPECT_EQ(*opened->find("context"), Json::parse(session));

    // A check writes nothing back.
    EXPECT_TRUE(ChannelSession::run({"tencent", "check", "--account", "shop_a"}, bytesOf(session), 20).empty());
}

// Different failures end in two messages, and the action decides which: a check gives checkFailed,
// anything else aborted. So douyin is refused with checkFailed for "check" and with aborted for
// "login", though the script allows neither.
TEST_F(ChannelSessionTest, RefusalsOfTheScript) {
    const std::string checkFailed = "会话校验未通过，请检查网络或重新扫码。";
    const std::string aborted = "平台操作中止，请检查浏览器和账号状态。";
    struct Case {
        std::string behaviour;
        std::vector<std::string> arguments;
        bool withSession;
        std::string message;
    };
    const std::vector<Case> cases{
        // Exit 10: a platform or an action the script does not allow.
        {"{}", {"douyin", "check", "--account", "a"}, true, checkFailed},
        {"{}", {"douyin", "login", "--account", "a"}, false, aborted},
        {"{}", {"xiaohongshu", "upload-video", "--account", "a", "--draft"}, true, aborted},
        {"{}", {"tencent", "upload-video", "--account", "a"}, true, aborted},
        // Exit 11: the tool failed, saved no session, or wrote the marker.
        {R"({"code": 1})", {"tencent", "check", "--account", "a"}, true, checkFailed},
        {"{}", {"tencent", "check", "--account", "a"}, false, checkFailed},
        {R"({"write_marker": true})", {"tencent", "upload-video", "--account", "a", "--draft"}, true, aborted},
        // The "session" error: a storage state other than the marker, or saving elsewhere.
        {R"({"open": "/elsewhere.json"})", {"tencent", "check", "--account", "a"}, true, checkFailed},
        {R"({"save": "/elsewhere.json"})", {"tencent", "login", "--account", "a"}, false, aborted},
        // An account named "check" does not make a failed login a failed check.
        {R"({"code": 1})", {"tencent", "login", "--account", "check", "--headed"}, false, aborted},
    };
    for (const Case& item : cases) {
        // Rewritten for each row, since the behaviour file stays in force until it is replaced.
        connector->behave(item.behaviour);
        const std::optional<Data> state = item.withSession ? std::optional<Data>(bytesOf(session)) : std::nullopt;
        EXPECT_EQ(failure([&] { ChannelSession::run(item.arguments, state, 20); }), item.message)
            << item.behaviour << " " << Text::joined(item.arguments, " ");
    }
}

// Both runs must end near their own limit, not when the tool is done. The upper bounds leave room
// for starting and stopping the process.
TEST_F(ChannelSessionTest, TimeoutsStopTheProcess) {
    // Timeout 0: launched, given its input, and refused without a wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([] { ChannelSession::run({"tencent", "login", "--account", "a"}, std::nullopt, 0); }),
              "等待平台超时，请核对后台状态。");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

    // The tool would sleep for 30 seconds against a limit of 1. Finishing within 8 seconds shows
    // that run stopped it and did not wait for it.
    connector->behave(R"({"sleep": 30})");
    const auto slow = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([] { ChannelSession::run({"tencent", "login", "--account", "a"}, std::nullopt, 1); }),
              "等待平台超时，请核对后台状态。");
    EXPECT_LT(std::chrono::steady_clock::now() - slow, 8s);
}

// The stop request comes after half a second, far below the 20-second limit and the 30-second
// sleep, so the exception can be put down to the token. The canceller is declared after the stop
// source and is therefore joined before the source is destroyed.
TEST_F(ChannelSessionTest, CancellationStopsTheProcess) {
    connector->behave(R"({"sleep": 30})");
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(500ms);
        stop.request_stop();
    });
    EXPECT_THROW(ChannelSession::run({"tencent", "login", "--account", "a"}, std::nullopt, 20, stop.get_token()),
                 CancellationError);
}

// The work folders of runs in the temporary folder.
std::vector<std::string> workFolders() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Paths::temporaryFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("brivel-sau-") || name.starts_with("brivel-log-")) names.push_back(name);
    }
    return names;
}

TEST_F(ChannelSessionTest, AStoppedRunLeavesNoWorkFolder) {
    // The folders the run's tool used: its account folder's and its logger's.
    const auto used = [&] {
        const auto dispatched = connector->seenWith("action");
        const auto logged = connector->seenWith("log_folder");
        EXPECT_TRUE(dispatched && logged);
        if (!dispatched || !logged) return std::vector<fs::path>{};
        const fs::path work = fs::path(dispatched->find("marker")->stringValue()).parent_path().parent_path();
        EXPECT_TRUE(work.filename().string().starts_with("brivel-sau-")) << work;
        return std::vector<fs::path>{work, logged->find("log_folder")->stringValue()};
    };
    connector->behave(R"({"sleep": 30})");
    // Cancelled once the tool is at work, its account folder in place.
    std::stop_source stop;
    std::jthread canceller([&] {
        // Waits for the "action" record, because a stop before that could end the run with no
        // folder to clean up. 3000 waits of 20 ms give up after about 60 seconds, the limit of the
        // run itself.
        for (int wait = 0; wait < 3000 && !connector->seenWith("action"); ++wait) std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_THROW(ChannelSession::run({"tencent", "login", "--account", "a"}, std::nullopt, 60, stop.get_token()),
                 CancellationError);
    // Joined here so that the thread is done reading the stub's records before they are read again
    // and deleted below.
    canceller.join();
    for (const fs::path& folder : used()) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(workFolders(), std::vector<std::string>{});

    // Without this, used() would find the cancelled run's record first and check the old folders
    // again. The 30-second sleep still applies, so the next run ends by its limit, and 3 seconds
    // let the tool record its folders before that.
    connector->forgetSeen();
    EXPECT_EQ(failure([] { ChannelSession::run({"tencent", "login", "--account", "a"}, std::nullopt, 3); }),
              "等待平台超时，请核对后台状态。");
    for (const fs::path& folder : used()) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(workFolders(), std::vector<std::string>{});
}

// Unlike the other actions, open-note returns while its process is still running. Run stays at
// least 900 ms, returns no bytes well before its 30-second limit, and the process is counted in
// lingering() until it ends.
TEST_F(ChannelSessionTest, OpenNoteLeavesTheBrowserOpenAndIsReapedLater) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ChannelSession::run({"open-note"}, bytesOf(session), 30).empty());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(ChannelSession::lingering(), 1u);

    const auto page = connector->seenWith("goto");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->find("goto")->stringValue(), Outlet(Outlet::rednote).portal());
    // With this setting Playwright's goto returns once the document is parsed, without waiting for
    // images and other resources.
    EXPECT_EQ(page->find("wait_until")->stringValue(), "domcontentloaded");
    EXPECT_EQ(*connector->seenWith("context")->find("context"), Json::parse(session));
    // Copied into a value on purpose: the optional returned by seenWith is gone at the end of the
    // statement, and a reference into it would dangle.
    const JsonObject launch = connector->seenWith("launch")->find("launch")->objectValue();
    EXPECT_EQ(*launch.find("headless"), Json(false));
    EXPECT_EQ(*launch.find("channel"), Json("chromium"));

    // The run keeps its work folder while the browser is open.
    EXPECT_EQ(workFolders().size(), 1u);

    // The user closes the page; the background watch reaps the process (NoProcessLeft checks).
    Files::writeFileAtomically(connector->source() / "close-page", "");
}

// A browser that fails at the start must be reported by run itself, with the message of other
// aborted actions. The fixture's process check also requires that nothing stays behind as
// lingering.
TEST_F(ChannelSessionTest, OpenNoteWhoseBrowserFailsIsAnAbort) {
    connector->behave(R"({"browser": "broken"})");
    EXPECT_EQ(failure([] { ChannelSession::run({"open-note"}, bytesOf(session), 30); }),
              "平台操作中止，请检查浏览器和账号状态。");
}

TEST_F(ChannelSessionTest, AMissingInterpreterIsTheLaunchError) {
    // This is the symbolic link in the connector folder. Renaming moves the link and leaves the
    // system's interpreter untouched.
    const fs::path python = SocialUpload::root() / "venv/bin/python";
    fs::rename(python, python.string() + ".away");
    // A failed launch reaches the caller as std::system_error and is not turned into one of the
    // platform messages. EXPECT_THROW lets the test go on after a failure, so the link is put back
    // for the other tests that share the folder.
    EXPECT_THROW(ChannelSession::run({"tencent", "check", "--account", "a"}, bytesOf(session), 5), std::system_error);
    fs::rename(python.string() + ".away", python);
}

}  // namespace
}  // namespace brivel
