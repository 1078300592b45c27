#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/TurnGathering.hpp"

namespace brivel {
namespace {

const Role alice{"A", "Alice", "开发", {}, 0, std::nullopt};
const Role bob{"B", "Bob", "测试", {}, 1, std::nullopt};
const Role carol{"C", "Carol", "设计", {}, 2, std::nullopt};
const Role secretaryRole = Role::secretary();

GroupEvent dispatch(std::vector<Assignment> orders) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::dispatch(std::move(orders));
    return event;
}

GroupEvent report(const Role& role, std::string text) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::report(role, std::move(text));
    return event;
}

GroupEvent routed(const Role& role, std::string text, std::string folder) {
    GroupEvent event = report(role, std::move(text));
    event.routing = GroupEvent::Routing{std::move(folder), {"词"}};
    return event;
}

GroupEvent message(std::string text) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::user(std::move(text));
    event.sentAt = Date{1000};
    return event;
}

GroupEvent clarify(std::string text) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::clarify(std::move(text));
    return event;
}

RunRecord record(const Role& role, std::string directory, std::string instruction) {
    RunRecord record;
    record.employeeID = role.rawValue;
    record.employee = role.title;
    record.directory = std::move(directory);
    record.instruction = std::move(instruction);
    return record;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<MemberTurn>& turns) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& turn : turns) result.emplace_back(turn.instruction, turn.reply);
    return result;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ConversationViewsTest, TurnsPairReportsWithTheirInstructions) {
    Workspace workspace(true);
    workspace.roles.emplace(alice, RoleState());

    const RunRecord done = record(alice, "/p/app", "修登录");
    const RunRecord elsewhere = record(alice, "/p/other", "别处");
    RunRecord stranger = record(bob, "/p/app", "别人的");
    workspace.runs = {done, elsewhere, stranger};

    GroupEvent withRun = report(alice, "登录修好了");
    withRun.run = done.id;
    GroupEvent otherFolder = report(alice, "别处好了");
    otherFolder.run = elsewhere.id;
    GroupEvent notMine = report(alice, "不是我的");
    notMine.run = stranger.id;

    GroupEvent branched = dispatch({Assignment(alice, "支线任务")});
    branched.branchID = UUID();
    GroupEvent branchReport = routed(alice, "支线回复", "/p/app");
    branchReport.branchID = UUID();

    workspace.events = {
        routed(alice, "无人派活", "/p/app"),  // nothing queued: no turn
        dispatch({Assignment(bob, "给 Bob"), Assignment(alice, "第一件")}),
        branched,  // a branch dispatch queues nothing
        withRun,
        otherFolder,
        notMine,
        dispatch({Assignment(alice, "第二件")}),
        routed(alice, "第一件完成", "/p/app"),
        branchReport,
        report(bob, "Bob 的回报"),
        routed(alice, "第二件完成", "/p/other"),  // consumes its instruction, shows elsewhere
    };

    const auto turns = workspace.turns(alice, "/p/app", false);
    EXPECT_EQ(pairs(turns), (Pairs{{"修登录", "登录修好了"}, {"第一件", "第一件完成"}}));
    EXPECT_EQ(turns[0].run, done);
    EXPECT_FALSE(turns[1].run);
    EXPECT_EQ(pairs(workspace.turns(alice, "/p/other", false)), (Pairs{{"别处", "别处好了"}, {"第二件", "第二件完成"}}));
}

TEST(ConversationViewsTest, EarlierReportsStillConsumeTheirInstructions) {
    Workspace workspace(true);
    RoleState state;
    state.freshStart = std::map<std::string, std::int64_t>{{"/p/app", 3}};
    workspace.roles.emplace(alice, state);
    workspace.events = {
        dispatch({Assignment(alice, "旧任务")}),
        dispatch({Assignment(alice, "新任务")}),
        routed(alice, "旧回复", "/p/app"),  // position 2, before the fresh start
        routed(alice, "新回复", "/p/app"),
    };
    EXPECT_EQ(pairs(workspace.turns(alice, "/p/app", false)), (Pairs{{"新任务", "新回复"}}));
    EXPECT_EQ(pairs(workspace.turns(alice, "/p/app", true)), (Pairs{{"旧任务", "旧回复"}, {"新任务", "新回复"}}));
    EXPECT_EQ(pairs(workspace.turns(alice, "/p/other", false)).size(), 0u);
}

TEST(ConversationViewsTest, OldStyleReportsCarryTheirTask) {
    Workspace workspace(true);
    const std::string body = "周报 · /p/app\n\n任务：修复登录\n\n登录已修复";
    GroupEvent filed = report(alice, "登录已修复");
    std::get<GroupEvent::Kind::Report>(filed.kind.value).artifact = Artifact{"r", alice, "r.md", "回报", body};
    workspace.events = {filed};

    EXPECT_EQ(pairs(workspace.turns(alice, "/p/app", true)), (Pairs{{"修复登录", "登录已修复"}}));
    EXPECT_TRUE(workspace.turns(alice, "/p/other", true).empty());

    // A queued instruction wins over the text in the file.
    workspace.events.insert(workspace.events.begin(), dispatch({Assignment(alice, "派的任务")}));
    EXPECT_EQ(pairs(workspace.turns(alice, "/p/app", true)), (Pairs{{"派的任务", "登录已修复"}}));
}

// Runs given only once they are needed gather the same turns, whether they come at the end or
// while the log is walked (once more reports wait than are kept aside): reports of runs of other
// folders, of other members and of runs never recorded drop out, and the order is kept with the
// routed and old-style reports between them. The runs are asked for once; a failure leaves.
TEST(ConversationViewsTest, RunsGivenLaterGatherTheSameTurns) {
    Workspace workspace(true);
    RoleState fresh;
    fresh.freshStart = std::map<std::string, std::int64_t>{{"/p/app", 5}};
    workspace.roles.emplace(alice, fresh);
    workspace.roles.emplace(bob, RoleState());
    const std::string body = "周报 · /p/app\n\n任务：修复登录\n\n登录已修复";
    for (const int reports : {3, 9000}) {
        workspace.runs.clear();
        workspace.events.clear();
        for (int i = 0; i < reports; ++i) {
            const Role& member = i % 3 == 2 ? bob : alice;
            const std::string n = std::to_string(i);
            workspace.events.push_back(dispatch({Assignment(member, "任务 " + n)}));
            const RunRecord& run = workspace.runs.emplace_back(record(member, i % 2 ? "/p/other" : "/p/app", "运行 " + n));
            GroupEvent filed = report(member, "回复 " + n);
            filed.run = i % 7 == 3 ? UUID() : run.id;  // a run never recorded
            workspace.events.push_back(filed);
            if (i % 5 == 0) workspace.events.push_back(routed(member, "路由 " + n, i % 4 ? "/p/app" : "/p/other"));
            if (i % 11 == 0) {
                GroupEvent old = report(member, "旧式 " + n);
                std::get<GroupEvent::Kind::Report>(old.kind.value).artifact = Artifact{"r", member, "r.md", "回报", body};
                workspace.events.push_back(old);
            }
        }
        const std::vector<Role> members{alice, bob, alice};
        for (const bool everything : {false, true}) {
            const auto expected = workspace.turns(members, "/p/app", everything);
            int asked = 0;
            TurnGathering gathering(workspace, members, "/p/app", everything, [&]() -> const std::vector<RunRecord>& {
                ++asked;
                return workspace.runs;
            });
            for (GroupEvent event : workspace.events) gathering.add(std::move(event));
            EXPECT_EQ(gathering.finish(), expected) << reports << " reports";
            EXPECT_EQ(asked, 1);
            if (reports > 3) {
                EXPECT_GT(expected[0].size(), 1000u);
            }
        }
    }
    const std::vector<Role> one{alice};
    TurnGathering failing(workspace, one, "/p/app", true,
                          []() -> const std::vector<RunRecord>& { throw std::runtime_error("未能读取"); });
    EXPECT_THROW(
        {
            for (const GroupEvent& event : workspace.events) failing.add(event);
            failing.finish();
        },
        std::runtime_error);
}

TEST(ConversationViewsTest, TheWholeTeamSeesTheMainLine) {
    Workspace workspace(true);
    GroupEvent branched = message("支线");
    branched.branchID = UUID();
    workspace.events = {message("你好"), branched, clarify("请说清楚"), report(alice, "好")};
    const auto seen = workspace.groupEvents(std::nullopt);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, workspace.events[0].id);
    EXPECT_EQ(seen[1].id, workspace.events[2].id);
    EXPECT_EQ(seen[2].id, workspace.events[3].id);
}

TEST(ConversationViewsTest, AMemberSeesItsShareOfADispatch) {
    Workspace workspace(true);
    const GroupEvent asked = message("三件事");
    const Assignment first(alice, "一"), second(bob, "二"), third(alice, "三");
    GroupEvent orders = dispatch({first, second, third});
    const UUID run1, run2, run3;
    orders.runs = std::vector<UUID>{run1, run2, run3};
    orders.automatic = true;
    orders.by = "lead";
    orders.sentAt = Date{5};
    orders.routing = GroupEvent::Routing{"/p", {}};
    workspace.events = {message("被覆盖的"), asked, orders, report(alice, "做完了"), report(bob, "我也做完了")};

    const auto seen = workspace.groupEvents(alice);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, asked.id);
    EXPECT_EQ(seen[0].sentAt, asked.sentAt);
    ASSERT_TRUE(std::holds_alternative<GroupEvent::Kind::User>(seen[0].kind.value));
    EXPECT_EQ(std::get<GroupEvent::Kind::User>(seen[0].kind.value).text, "一\n三");

    EXPECT_EQ(seen[1].id, orders.id);
    EXPECT_EQ(std::get<GroupEvent::Kind::Dispatch>(seen[1].kind.value).orders, (std::vector<Assignment>{first, third}));
    EXPECT_EQ(seen[1].runs, (std::vector<UUID>{run1, run3}));
    EXPECT_EQ(seen[1].automatic, true);
    EXPECT_EQ(seen[1].by, "lead");
    EXPECT_FALSE(seen[1].sentAt || seen[1].routing);
    EXPECT_EQ(seen[2].id, workspace.events[3].id);

    // Run ids that do not line up with the orders are left out.
    workspace.events[2].runs = std::vector<UUID>{run1};
    EXPECT_FALSE(workspace.groupEvents(alice)[1].runs);

    // A member named in every order sees the message itself.
    workspace.events = {asked, dispatch({Assignment(carol, "全部")})};
    const auto whole = workspace.groupEvents(carol);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(std::get<GroupEvent::Kind::User>(whole[0].kind.value).text, "三件事");
}

TEST(ConversationViewsTest, TheSecretarySeesWhatWentThroughIt) {
    Workspace workspace(true);
    GroupEvent direct = dispatch({Assignment(alice, "直接派")});
    direct.direct = true;
    GroupEvent answered = message("秘书答过的");
    answered.secretaryReplyID = UUID();
    const GroupEvent question = message("问一下");
    const GroupEvent routedMessage = message("帮我安排");
    workspace.events = {
        message("直接给 Alice"), direct,         // both hidden from the secretary
        question,          clarify("你指哪件？"),  // shown together
        answered,                                // shown alone
        routedMessage,     dispatch({Assignment(bob, "安排")}),
        report(secretaryRole, "我来回答"),
        report(alice, "不给秘书看"),
    };
    const auto seen = workspace.groupEvents(secretaryRole);
    std::vector<UUID> ids;
    for (const auto& event : seen) ids.push_back(event.id);
    EXPECT_EQ(ids, (std::vector<UUID>{question.id, workspace.events[3].id, answered.id, routedMessage.id,
                                      workspace.events[6].id, workspace.events[7].id}));

    // Other members never see answered messages or clarifications.
    EXPECT_EQ(workspace.groupEvents(bob).size(), 2u);
}

TEST(ConversationViewsTest, ActiveMembersWithRecentConversationsFirst) {
    Workspace workspace(true);
    RoleState cachedState;
    cachedState.cached = true;
    workspace.roles.emplace(alice, RoleState());
    workspace.roles.emplace(bob, RoleState());
    workspace.roles.emplace(carol, cachedState);
    EXPECT_EQ(workspace.activeByConversation({"C", "unknown", "B", "B"}), (std::vector<Role>{bob, alice}));
    EXPECT_EQ(workspace.activeByConversation({}), (std::vector<Role>{alice, bob}));
}

}  // namespace
}  // namespace brivel
