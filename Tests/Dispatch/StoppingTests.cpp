#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/TermSet.hpp"

namespace brivel {
namespace {

const Role alice{"A", "Alice", "开发", {}, 0, std::nullopt};
const Role bob{"B", "Bob", "测试", {}, 1, std::nullopt};
constexpr std::string_view recovered = "上次退出时未收到结果，未自动重发";

brivel::Run work(const Role& role, std::string instruction) { return {UUID(), Assignment(role, std::move(instruction))}; }

const GroupEvent::Kind::Report& reportOf(const GroupEvent& event) {
    return std::get<GroupEvent::Kind::Report>(event.kind.value);
}

// A live team in which Alice works in /p/app on Codex with a session and three queued runs.
struct Busy {
    Workspace workspace{true};
    brivel::Run current = work(alice, "修登录");
    UUID thread;

    Busy() {
        RoleState state;
        state.directory = "/p/app";
        state.setThread(thread);
        state.current = current;
        state.pending = {work(alice, "二"), work(alice, "三"), work(alice, "四")};
        workspace.roles.emplace(alice, state);
        workspace.roles.emplace(bob, RoleState());
    }
};

TEST(StoppingTest, StoppingRecordsTheRunAndDropsTheQueue) {
    Busy busy;
    Workspace& workspace = busy.workspace;
    const brivel::Run queued = workspace.roles.at(alice).pending[0];
    workspace.stop(queued, "停下", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(workspace.roles.at(alice).current, busy.current);  // only the current run stops
    EXPECT_TRUE(workspace.events.empty());

    const Date started{100};
    workspace.stop(busy.current, "用户停止", std::nullopt, started, std::vector<std::string>{"a.txt"});
    const RoleState& state = workspace.roles.at(alice);
    EXPECT_FALSE(state.current);
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.retry, busy.current.assignment);
    EXPECT_EQ(state.history, (std::vector<std::string>{"用户停止；另有 3 项未执行，原文保留在角色会话。"}));

    ASSERT_EQ(workspace.runs.size(), 1u);
    const RunRecord& record = workspace.runs[0];
    EXPECT_EQ(record.id, busy.current.id);
    EXPECT_EQ(record.employeeID, "A");
    EXPECT_EQ(record.employee, "Alice");
    EXPECT_EQ(record.engine, Engine::codex);
    EXPECT_EQ(record.directory, "/p/app");
    EXPECT_EQ(record.thread, busy.thread);
    EXPECT_EQ(record.started, started);
    EXPECT_EQ(record.outcome, RunRecord::Outcome::stopped);
    EXPECT_EQ(record.instruction, "修登录");
    EXPECT_EQ(record.files, std::vector<std::string>{"a.txt"});

    ASSERT_EQ(workspace.events.size(), 1u);
    EXPECT_EQ(reportOf(workspace.events[0]).role, alice);
    EXPECT_EQ(reportOf(workspace.events[0]).text, state.history[0]);
    EXPECT_FALSE(reportOf(workspace.events[0]).artifact);
    EXPECT_EQ(workspace.events[0].run, busy.current.id);
    EXPECT_FALSE(workspace.events[0].branchID);
}

TEST(StoppingTest, AStopOnAnotherEngineRecordsThatEnginesSession) {
    Busy busy;
    const UUID cursorThread;
    RoleState& state = busy.workspace.roles.at(alice);
    state.pending.clear();
    state.parked = std::vector<ParkedSession>{{Engine::cursor, "/p/app", cursorThread, {}, {}, {}, {}}};
    ConversationBranch branch;
    branch.employeeID = "A";
    state.current = brivel::Run{busy.current.id, busy.current.assignment};
    state.current->assignment.branch = branch;
    const brivel::Run current = *state.current;

    busy.workspace.stop(current, "额度用完", Engine::cursor, std::nullopt, std::nullopt);
    EXPECT_EQ(busy.workspace.runs.at(0).engine, Engine::cursor);
    EXPECT_EQ(busy.workspace.runs.at(0).thread, cursorThread);
    EXPECT_EQ(busy.workspace.roles.at(alice).engine, Engine::codex);  // the seat is not stored
    EXPECT_EQ(busy.workspace.roles.at(alice).history.back(), "额度用完");
    EXPECT_EQ(busy.workspace.events.at(0).branchID, branch.id);
}

TEST(StoppingTest, TheDemoTeamKeepsNoRecord) {
    Workspace demo(false);
    const brivel::Run run = work(Role::probe(), "回归");
    demo.roles.at(Role::probe()).directory = "/p";
    demo.roles.at(Role::probe()).current = run;
    demo.stop(run, "停", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(demo.runs.empty());
    ASSERT_EQ(demo.events.size(), 1u);
    EXPECT_FALSE(demo.events[0].run);
    EXPECT_EQ(demo.roles.at(Role::probe()).retry, run.assignment);
}

TEST(StoppingTest, RecoveryStopsEveryRunLeftInFlight) {
    Busy busy;
    Workspace& workspace = busy.workspace;
    const brivel::Run unbound = work(bob, "没有目录");
    workspace.roles.at(bob).current = unbound;

    workspace.recover();
    EXPECT_EQ(workspace.roles.at(alice).history.back(),
              std::string(recovered) + "；另有 3 项未执行，原文保留在角色会话。");
    EXPECT_EQ(workspace.roles.at(bob).history.back(), recovered);
    EXPECT_EQ(workspace.roles.at(bob).retry, unbound.assignment);
    ASSERT_EQ(workspace.runs.size(), 1u);  // Bob has no folder, so no record
    EXPECT_EQ(workspace.runs[0].id, busy.current.id);
    EXPECT_FALSE(workspace.runs[0].started);
    ASSERT_EQ(workspace.events.size(), 2u);  // in roster order
    EXPECT_EQ(reportOf(workspace.events[0]).role, alice);
    EXPECT_EQ(reportOf(workspace.events[1]).role, bob);

    // With nothing in flight, recovering again changes nothing that is stored.
    const std::string before = encodeJson(workspace);
    workspace.recover();
    EXPECT_EQ(encodeJson(workspace), before);
    EXPECT_EQ(workspace.runs.size(), 1u);
}

TEST(StoppingTest, HaltingKeepsTheQueueGoing) {
    Busy busy;
    Workspace& workspace = busy.workspace;
    const std::vector<brivel::Run> queue = workspace.roles.at(alice).pending;
    EXPECT_FALSE(workspace.halt(queue[0], "停", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(workspace.events.empty());

    EXPECT_EQ(workspace.halt(busy.current, "用户停止", std::nullopt, std::nullopt, std::nullopt), queue[0]);
    const RoleState& state = workspace.roles.at(alice);
    EXPECT_EQ(state.current, queue[0]);
    EXPECT_EQ(state.pending, (std::vector<brivel::Run>{queue[1], queue[2]}));
    EXPECT_EQ(state.retry, busy.current.assignment);
    EXPECT_EQ(state.history, std::vector<std::string>{"用户停止"});
    ASSERT_EQ(workspace.runs.size(), 1u);
    EXPECT_EQ(workspace.runs[0].outcome, RunRecord::Outcome::stopped);
    ASSERT_EQ(workspace.events.size(), 1u);
    EXPECT_EQ(workspace.events[0].run, busy.current.id);

    // Halting the last run leaves the member idle.
    workspace.roles.at(alice).pending.clear();
    EXPECT_FALSE(workspace.halt(queue[0], "再停", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(workspace.roles.at(alice).current);
    EXPECT_EQ(workspace.roles.at(alice).retry, queue[0].assignment);
}

TEST(StoppingTest, WithdrawingAndProgress) {
    Busy busy;
    Workspace& workspace = busy.workspace;
    const std::vector<brivel::Run> queue = workspace.roles.at(alice).pending;
    EXPECT_EQ(workspace.progress(busy.current.id, alice), Workspace::Progress::running);
    EXPECT_EQ(workspace.progress(queue[1].id, alice), Workspace::Progress::queued);
    EXPECT_FALSE(workspace.progress(queue[1].id, bob));
    EXPECT_FALSE(workspace.progress(UUID(), alice));

    EXPECT_FALSE(workspace.withdraw(busy.current.id, alice, "撤回"));  // the current run is not queued
    EXPECT_FALSE(workspace.withdraw(queue[1].id, bob, "撤回"));
    EXPECT_TRUE(workspace.events.empty());

    ConversationBranch branch;
    workspace.roles.at(alice).pending[1].assignment.branch = branch;
    EXPECT_TRUE(workspace.withdraw(queue[1].id, alice, "已撤回：三"));
    const RoleState& state = workspace.roles.at(alice);
    EXPECT_EQ(state.current, busy.current);
    EXPECT_EQ(state.pending, (std::vector<brivel::Run>{queue[0], queue[2]}));
    EXPECT_EQ(state.history, std::vector<std::string>{"已撤回：三"});
    ASSERT_EQ(workspace.events.size(), 1u);
    EXPECT_EQ(reportOf(workspace.events[0]).text, "已撤回：三");
    EXPECT_EQ(workspace.events[0].run, queue[1].id);
    EXPECT_EQ(workspace.events[0].branchID, branch.id);
    EXPECT_TRUE(workspace.runs.empty());
    EXPECT_FALSE(workspace.progress(queue[1].id, alice));

    // An id both current and queued counts as running.
    workspace.roles.at(alice).pending.push_back(busy.current);
    EXPECT_EQ(workspace.progress(busy.current.id, alice), Workspace::Progress::running);
}

GroupEvent routed(const Role& role, std::string folder, std::set<std::string> topics) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::report(role, "完成");
    event.routing = GroupEvent::Routing{std::move(folder), std::move(topics)};
    return event;
}

Artifact legacyReport(const Role& role, std::string folder, std::string task) {
    const std::string id = "0A1B2C3D-1111-4222-8333-" + std::to_string(100000000000 + task.size());
    return Artifact{id, role, "run-0a1b2c.md", "周报 · 任务回报", "周报 · " + folder + "\n\n任务：" + task + "\n\n已完成"};
}

TEST(StoppingTest, RecoveryRebuildsTheFinishedTopics) {
    Workspace workspace(true);
    RoleState state;
    state.directory = "/p/app";
    workspace.roles.emplace(alice, state);
    workspace.roles.emplace(bob, RoleState());

    const Artifact kept = legacyReport(alice, "/p/app", "fix the login page");
    const Artifact filed = legacyReport(alice, "/p/app", "speed up payment refunds");
    GroupEvent withFile;
    withFile.kind = GroupEvent::Kind::report(alice, "完成", filed);
    GroupEvent keptAgain;
    keptAgain.kind = GroupEvent::Kind::report(alice, "完成", kept);
    workspace.artifacts = {kept, legacyReport(alice, "/p/other", "another project")};
    workspace.events = {
        routed(alice, "/p/app", {"登录"}),
        routed(alice, "/p/other", {"别处"}),  // not the member's folder now
        routed(bob, "/p/app", {"鲍勃"}),      // Bob has no folder
        routed(alice, "/p/app", {}),          // no topics, no set
        withFile,
        withFile,   // the same file once only
        keptAgain,  // already counted among the workspace's files
    };

    workspace.recover();
    const std::vector<std::set<std::string>> expected = {
        TermSet::of("fix the login page"), {"登录"}, TermSet::of("speed up payment refunds")};
    EXPECT_EQ(workspace.completed().at(alice), expected);
    EXPECT_FALSE(workspace.completed().contains(bob));

    workspace.recover();  // rebuilt, not added to
    EXPECT_EQ(workspace.completed().at(alice), expected);

    // At most forty sets are kept, the oldest going first.
    workspace.events.clear();
    workspace.artifacts.clear();
    for (int i = 0; i < 41; ++i) workspace.events.push_back(routed(alice, "/p/app", {"词" + std::to_string(i)}));
    workspace.recover();
    ASSERT_EQ(workspace.completed().at(alice).size(), 40u);
    EXPECT_EQ(workspace.completed().at(alice).front(), std::set<std::string>{"词1"});

    Workspace demo(false);
    demo.events = workspace.events;
    demo.recover();
    EXPECT_TRUE(demo.completed().empty());
}

}  // namespace
}  // namespace brivel
