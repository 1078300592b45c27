/*
 * Takes a run that HR received from a real order through workspace.transfer and checks both
 * outcomes: every move is applied in place, or a ClientError is thrown and the workspace stays as
 * it was. SetUp submits the order and keeps the run whose assignment holds the two transfers. The
 * cards built here stand for the profiles sent back for those orders, and refusal turns the thrown
 * error into its sentence for comparison.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

// Catches ClientError only, so another exception type fails the test by itself. "(no error)"
// equals none of the expected sentences, so a call that wrongly succeeds fails the comparison too.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "(no error)";
}

// The keywords go in raw between the brackets, so callers pass them already quoted, and an empty
// string gives []. The handbook is quoted here, so its line breaks must arrive as JSON escapes.
// The additional "extra" key must not get a card refused.
std::string card(const std::string& original, const std::string& keywords, const std::string& handbook) {
    return R"({"original":")" + original + R"(","unit":"其他","job":"负责产品规划","keywords":[)" + keywords +
           R"(],"handbook":")" + handbook + R"(","extra":1})";
}

// 小张 (HR) runs the order "把小王调为产品经理，小李改成运营专员".
class TransferTest : public DispatchTest {
protected:
    brivel::Run run;

    void SetUp() override {
        const auto runs = workspace.submit("把小王调为产品经理，小李改成运营专员", {.to = hr});
        ASSERT_EQ(runs.size(), 1u);
        run = runs[0];
        // Checked before the dereference on the next line. A fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_TRUE(run.assignment.transfers);
        ASSERT_EQ(run.assignment.transfers->size(), 2u);
    }

    // The refusal, and the team exactly as it was.
    std::string refused(std::string_view body) {
        // A full copy taken before the call. Comparing the JSON of both covers everything that
        // toJson writes, not just the roles.
        const Workspace before = workspace;
        const std::string sentence = refusal([&] { workspace.transfer(run, body); });
        EXPECT_EQ(toJson(workspace).write(), toJson(before).write()) << body;
        return sentence;
    }
};

TEST_F(TransferTest, EveryOrderIsAppliedInPlace) {
    const std::string body = "[" + card("研发-小王", R"("路线图","需求")", "# 身份\\n产品经理") + "," +
                             card("市场-小李", R"("运营")", "# 身份\\n运营") + "]";
    EXPECT_EQ(workspace.transfer(run, body), "已调岗：研发-小王 → 产品经理-小王，市场-小李 → 运营专员-小李。原会话和记忆已保留。");

    // The old role still finds the entry although its title has changed, so the key's identity
    // does not depend on the title.
    const auto moved = workspace.roles.find(dev);
    ASSERT_NE(moved, workspace.roles.end());
    EXPECT_EQ(moved->first.title, "产品经理-小王");
    EXPECT_EQ(moved->first.responsibility, "负责产品规划");
    EXPECT_EQ(moved->first.keywords, (std::vector<std::string>{"路线图", "需求"}));
    EXPECT_EQ(moved->first.unit, Department::other);
    // The card carried a JSON escape, which has become a real line break here.
    EXPECT_EQ(moved->second.handbook, "# 身份\n产品经理");
    EXPECT_EQ(moved->second.directory, project);
    EXPECT_EQ(moved->second.history.back(), "调岗：研发-小王 → 产品经理-小王");
    EXPECT_EQ(workspace.roles.at(market).history.back(), "调岗：市场-小李 → 运营专员-小李");
    // Moving replaces the profile under the same key; nobody is added or dropped.
    EXPECT_EQ(workspace.roles.size(), 5u);
    expectReloads(workspace);
}

TEST_F(TransferTest, AnOrderThatFailsHalfWayChangesNothing) {
    const std::string good = card("研发-小王", R"("路线图")", "# 身份\\n产品经理");
    EXPECT_EQ(refused(""), "缺少明确的调岗指令或完整档案。");
    EXPECT_EQ(refused("{}"), "缺少明确的调岗指令或完整档案。");
    EXPECT_EQ(refused("[" + good + "]"), "缺少明确的调岗指令或完整档案。");  // one card for two orders
    // Two cards with the right names are not enough when the rest of each profile is absent.
    EXPECT_EQ(refused(R"([{"original":"研发-小王"},{"original":"市场-小李"}])"), "缺少明确的调岗指令或完整档案。");
    // The second order fails after the first was saved to the working copy.
    EXPECT_EQ(refused("[" + good + "," + card("市场-小李", "", "# 运营") + "]"), "请检查原员工、项目和新岗位配置。");
    // The handbook decodes to blanks around a line break, which counts as empty.
    EXPECT_EQ(refused("[" + good + "," + card("市场-小李", R"("运营")", " \\n ") + "]"), "请检查原员工、项目和新岗位配置。");
    EXPECT_EQ(refused("[" + good + "," + card("别人", R"("运营")", "# 运营") + "]"), "请检查原员工、项目和新岗位配置。");
    // Keywords that the roster rules drop leave the new profile without any.
    EXPECT_EQ(refused("[" + good + "," + card("市场-小李", R"("")", "# 运营") + "]"), "缺少新岗位关键词。");

    workspace.roles.at(market).directory = "/p/other";
    EXPECT_EQ(refused("[" + good + "," + card("市场-小李", R"("运营")", "# 运营") + "]"), "请检查原员工、项目和新岗位配置。");
    // Restored so that the next refusal can only come from the task.
    workspace.roles.at(market).directory = project;

    // A member with a task cannot be moved: the roster rules' own sentence.
    workspace.submit("做海报", {.to = market});
    EXPECT_EQ(refused("[" + good + "," + card("市场-小李", R"("运营")", "# 运营") + "]"), "该员工有任务，结束后才能修改或移入缓存。");
    expectReloads(workspace);
}

TEST_F(TransferTest, OnlyTheHRMembersCurrentRunWithOrdersMayTransfer) {
    const std::string body = "[" + card("研发-小王", R"("a")", "b") + "," + card("市场-小李", R"("a")", "b") + "]";
    brivel::Run other = run;
    other.assignment.role = dev;
    EXPECT_EQ(refusal([&] { workspace.transfer(other, body); }), "缺少明确的调岗指令或完整档案。");
    // Clears the orders in the workspace's own record while the fixture's run still carries them,
    // so the caller's copy alone does not permit a transfer.
    workspace.roles.at(hr).current->assignment.transfers.reset();
    EXPECT_EQ(refused(body), "缺少明确的调岗指令或完整档案。");
}

}  // namespace
}  // namespace brivel::testing
