#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/CursorQuota.hpp"
#include "Support/Environment.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::refusal;

// Passed into parse as the time of reading, so the observed date can be compared exactly.
const Date now = Date::fromUnix(1'800'000'000);
// Parse takes a panel without this line as not returned, so every sample meant to be accepted ends
// with it.
const std::string footer = "On-Demand Usage: off\n";

TEST(CursorQuotaTests, CleaningKeepsTheText) {
    // Titles end with BEL and hyperlinks with ESC backslash; both vanish but the link's text
    // stays. Colours, cursor moves and the carriage return go too, while the character set switch
    // ESC ( B is left in.
    EXPECT_EQ(CursorQuota::cleaned("\x1b]0;title\x07\x1b]8;;https://x\x1b\\link\x1b]8;;\x1b\\ \x1b[1;38;5;45mA\x1b[0m\r\n"
                                   "\x1b[?25l\x1b[2K\x1b[3;1HB\x1b(B"),
              "link A\nB\x1b(B");
}

TEST(CursorQuotaTests, TheUsageEntryNeedsItsMarker) {
    // One of the marks ❯, › or ◆ must open the line; a plain > or bare spaces do not count. The
    // description must end the line, so "(new)" spoils it, but the spacing between the parts is
    // free.
    const std::pair<const char*, bool> cases[] = {
        {"  ❯ /usage   Show plan and on-demand usage   \r\n", true},
        {"\x1b[7m› /usage Show plan and on-demand usage\x1b[0m", true},
        {"other\n◆/usage\tShow plan and on-demand usage\nnext", true},
        {"    /usage   Show plan and on-demand usage\n", false},
        {"> /usage   Show plan and on-demand usage\n", false},
        {"❯ /usage   Show plan and on-demand usage (new)\n", false},
        {"x ❯ /usage Show plan and on-demand usage\n", false},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(CursorQuota::hasUsageCommand(text), shown) << text;
}

TEST(CursorQuotaTests, ParsesTheMetersAndTheResetDay) {
    const PlanQuota quota = CursorQuota::parse(
        "│ Included 20% used\n│ Included   1,234 requests  \x1b[33m45.5%\x1b[0m used\n ┃ API  7% used \nResets Mar 05\n" + footer,
        now);
    // The second Included line gives 45.5 and replaces the 20 of the first; the request count
    // before the percentage is skipped.
    EXPECT_EQ(quota.meters, (std::vector<PlanQuota::Meter>{{"套餐总量", 45.5}, {"API", 7}}));
    EXPECT_EQ(quota.observed, now);
    EXPECT_EQ(quota.detail, "3月5日重置 (UTC)");
    EXPECT_FALSE(quota.cached);

    EXPECT_EQ(CursorQuota::parse("Included 20% used\nAuto 3% used\nAPI 100% used\n" + footer, now).meters.size(), 3u);
    // The day is not held against the month's length, so Feb 30 passes, while 0 and 123 give no
    // detail. The last match on a line wins, and a missing day does not refuse the quota.
    const std::pair<const char*, std::optional<std::string>> days[] = {
        {"Resets Feb 30", "2月30日重置 (UTC)"}, {"Resets Mar 0", std::nullopt}, {"resets Mar 5", std::nullopt},
        {"Resets Mar 123", std::nullopt},      {"Resets Jan 2, Resets Dec 31", "12月31日重置 (UTC)"}};
    for (const auto& [line, detail] : days) {
        EXPECT_EQ(CursorQuota::parse("Included 20% used\n" + std::string(line) + "\n" + footer, now).detail, detail) << line;
    }

    EXPECT_EQ(refusal([] { CursorQuota::parse("Included 20% used\n", now); }), "Cursor 用量面板未返回，请重新检查");
    EXPECT_EQ(refusal([] { CursorQuota::parse("not available for this plan\n", now); }), "Cursor 用量面板未返回，请重新检查");
    // The footer is there, so the panel counts as returned but unreadable: 120 is out of range
    // even beside a good API meter, and API alone is not enough.
    for (const char* panel : {"Included 120% used\nAPI 3% used\n", "API 3% used\n", "Included 20%\n", "x Included 5% used\n"}) {
        EXPECT_EQ(refusal([&] { CursorQuota::parse(panel + footer, now); }), "暂时无法识别 Cursor 套餐数据") << panel;
    }
}

// Ended: no longer in /proc, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
    try {
        const std::string stat = Files::readFile("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself contain one, so the state letter
        // is looked for after the last.
        return stat.compare(stat.rfind(')'), 3, ") Z") == 0;
    } catch (const fs::filesystem_error&) {
        return true;
    }
}

// The fake Cursor agent installed where the reader looks for it, drawing on the terminal.
class CursorPanel : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(root.path() / "home/.local/bin");
        Files::createFolder(root.path() / "tmp");
        // The exec replaces the shell with node, so no extra shell process is left between the
        // reader and the agent.
        Files::writeFileAtomically(root.path() / "home/.local/bin/cursor-agent",
                                   "#!/bin/sh\nexec node " + (fs::path(BRIVEL_PEERS) / "cursor-agent").string() + " \"$@\"\n");
        Files::setMode(root.path() / "home/.local/bin/cursor-agent", static_cast<fs::perms>(0755));
    }
    pid_t tool() const { return std::stoi(Files::readFile(root.path() / "pid")); }
    // Usable only after a fetch in which the agent started and wrote its pid file.
    bool leftNothing() const { return fs::is_empty(root.path() / "tmp") && ended(tool()); }

    TemporaryFolder root{"cursor-quota-"};
    testing::ScopedEnvironment environment{{"HOME", (root.path() / "home").string()},
                                           {"TMPDIR", (root.path() / "tmp").string()},
                                           {"FAKE_CURSOR_PID", (root.path() / "pid").string()},
                                           {"FAKE_CURSOR_SCREEN", std::nullopt}};
};

TEST_F(CursorPanel, ReadsThePanelItDraws) {
    const PlanQuota quota = CursorQuota::fetch();
    EXPECT_EQ(quota.meters, (std::vector<PlanQuota::Meter>{{"套餐总量", 45.5}, {"Auto", 12}, {"API", 3.5}}));
    EXPECT_EQ(quota.detail, "3月5日重置 (UTC)");
    EXPECT_TRUE(leftNothing());
}

TEST_F(CursorPanel, ATerminalWithoutAnswersEndsInTime) {
    const testing::ScopedEnvironment silent{{"FAKE_CURSOR_SCREEN", "silent"}};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(refusal([] { CursorQuota::fetch(); }), "Cursor 启动超时");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
    EXPECT_TRUE(leftNothing());

    // Laid over the "silent" setting, which is still alive; the two are undone in reverse order.
    const testing::ScopedEnvironment noEntry{{"FAKE_CURSOR_SCREEN", "no-entry"}};
    EXPECT_EQ(refusal([] { CursorQuota::fetch(); }), "当前 Cursor CLI 没有可确认的 /usage 菜单");
    EXPECT_TRUE(leftNothing());
}

TEST_F(CursorPanel, NoToolInstalled) {
    fs::remove(root.path() / "home/.local/bin/cursor-agent");
    // A temporary home cannot hide programs in these absolute places, so the test has no meaning
    // on a machine with one.
    if (fs::exists("/usr/local/bin/cursor-agent") || fs::exists("/opt/homebrew/bin/cursor-agent")) GTEST_SKIP();
    EXPECT_EQ(refusal([] { CursorQuota::fetch(); }), "Cursor 未返回套餐额度，请到官网查看");
}

}  // namespace
}  // namespace brivel
