#include <gtest/gtest.h>

#include "Dispatch/DispatchTeam.hpp"

#include "BrivelCore/Secretary/SecretaryRouter.hpp"

namespace brivel::testing {
namespace {

ChatAttachment file(std::string name, bool image) {
    ChatAttachment attachment;
    attachment.name = std::move(name);
    attachment.image = image;
    attachment.size = 3;
    attachment.checksum.resize(32);
    return attachment;
}

// "title: instruction (n files, engine)" per order, "recall: title", or "? sentence".
std::string describe(const Workspace::Preview& preview) {
    if (const auto* clarify = std::get_if<Workspace::Preview::Clarify>(&preview.value)) return "? " + clarify->text;
    if (const auto* recall = std::get_if<Workspace::Preview::Recall>(&preview.value)) return "recall: " + recall->role.title;
    std::string text;
    for (const auto& order : std::get<Workspace::Preview::Ready>(preview.value).orders) {
        if (!text.empty()) text += " | ";
        text += order.role.title + ": " + order.instruction;
        if (order.attachments) text += " (" + std::to_string(order.attachments->size()) + " files)";
        if (order.modelChoice) text += " [" + std::string(rawValue(order.modelChoice->engine)) + "]";
    }
    return text;
}

TEST_F(DispatchTest, PreviewRefusesWithItsSentences) {
    const Role stranger{"X", "外人", "无", {}, 9, std::nullopt};
    workspace.roles.at(market).engine = Engine::cursor;
    const ModelChoice codex{Engine::codex, std::nullopt};
    struct Case {
        std::string message;
        std::optional<Role> to;
        std::vector<ChatAttachment> attachments;
        std::optional<ModelChoice> choice;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"记一下", Role::secretary(), {}, {}, "? 这里是秘书记录，请选择全部成员后发送。"},
        {"记一下", stranger, {}, {}, "? 所选成员已不在名册，请重新选择。"},
        {"先写代码 @市场-小李 再 @研发-小王 做海报", dev, {}, {}, "? 请回到团队群聊再同时 @ 多位员工。"},
        {"@小王 修登录 @小李 做海报", dev, {}, {}, "? 请回到团队群聊再同时 @ 多位员工。"},
        {"@市场-小李 做海报", dev, {}, {}, "? 当前直发给 研发-小王。请切换成员或移除开头的 @ 指定。"},
        {"@谁呢 做海报", dev, {}, {}, "? 当前直发给 研发-小王。请切换成员或移除开头的 @ 指定。"},
        {"  @研发-小王  \n ", dev, {}, {}, "? 请输入要发给 研发-小王 的消息。"},
        {"@研发-小王 修登录", dev, {}, codex, "研发-小王: 修登录 [Codex]"},
        {"整理一下", loose, {}, {}, "? 请先点开 其他-小陈 的角色窗口，选择项目目录。整条消息尚未分派。"},
        {"查日志", parked, {}, {}, "recall: 研发-老赵"},
        {"@研发-小王 修登录 @市场-小李 做海报", std::nullopt, {file("a.txt", false)}, {},
         "? 带附件时请用 @ 指定一位员工，避免把文件发给多人。"},
        {"看图", market, {file("a.png", true)}, {}, "? 请选支持图片的 Codex 或 Claude Code 模型。未发送，附件仍留在输入框。"},
        {"看图", market, {file("a.png", true)}, codex, "市场-小李: 看图 (1 files) [Codex]"},
        {"看文档", market, {file("a.txt", false)}, {}, "市场-小李: 看文档 (1 files)"},
        {"看图", dev, {file("a.png", true)}, {}, "研发-小王: 看图 (1 files)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(workspace.preview(c.message, c.attachments, c.to, c.choice)), c.expected) << c.message;
    }

    // Every member parked still leaves a roster; an empty one has its own sentence.
    Workspace empty(true);
    EXPECT_EQ(describe(empty.preview("@研发-小王 修登录", {}, dev, std::nullopt)), "? 没有在岗员工，请先新增员工或从缓存区调回。");
    // The demonstration team checks no folder, and takes no attachment at all.
    Workspace demo(false);
    const Role sample = demo.employees().front();
    EXPECT_EQ(describe(demo.preview("看一下", {}, sample, std::nullopt)), sample.title + ": 看一下");
    EXPECT_EQ(describe(demo.preview("看一下", {file("a.txt", false)}, sample, std::nullopt)),
              "? 带附件时请用 @ 指定一位员工，避免把文件发给多人。");
}

TEST_F(DispatchTest, AGroupMessageBecomesTwoRunsWithTheGroupNote) {
    const std::string longTask(200, 'x');
    const auto started = workspace.submit("@研发-小王 " + longTask + " @市场-小李 做海报",
                                          {.context = std::string("背景"), .web = false,
                                           .skipping = {{"W", {3, 4}}}});
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(kinds(workspace.events),
              (std::vector<std::string>{"user: @研发-小王 " + longTask + " @市场-小李 做海报", "dispatch: 研发-小王 市场-小李"}));
    const GroupEvent& dispatch = workspace.events[1];
    EXPECT_EQ(dispatch.runs, (std::vector<UUID>{started[0].id, started[1].id}));
    EXPECT_FALSE(dispatch.direct);
    EXPECT_FALSE(dispatch.automatic);
    EXPECT_TRUE(workspace.events[0].sentAt);
    EXPECT_FALSE(dispatch.sentAt);

    const std::string tasks = "同组任务：\n研发-小王：" + std::string(180, 'x') + "\n市场-小李：做海报";
    const Assignment& first = started[0].assignment;
    EXPECT_EQ(first.context, "背景\n\n这是一组协作任务。其他成员：市场-小李。本成员只负责自己的交付，完成后写明结论、依据、"
                             "文件位置和未完成项，供同组成员和用户汇总。\n" + tasks);
    EXPECT_NE(started[1].assignment.context->find("其他成员：研发-小王。"), std::string::npos);
    EXPECT_EQ(first.readOnly, true);
    EXPECT_FALSE(first.web);
    EXPECT_EQ(first.skipped, (std::vector<std::int64_t>{3, 4}));
    EXPECT_FALSE(started[1].assignment.skipped);
    EXPECT_EQ(std::get<GroupEvent::Kind::Dispatch>(dispatch.kind.value).orders[0], first);

    EXPECT_EQ(workspace.roles.at(dev).current, started[0]);
    EXPECT_EQ(workspace.roles.at(dev).history, std::vector<std::string>{"收到：" + longTask});
    EXPECT_EQ(workspace.recentRecipients(), (std::vector<std::string>{"W", "L"}));
    expectReloads(workspace);
}

// The note names each other member once and never the member itself; a member who is alone
// in the dispatch gets none.
TEST_F(DispatchTest, TheGroupNoteNamesOnlyOtherMembers) {
    EXPECT_EQ(workspace.submit("小王，查一下登录日志；小王，修一下登录接口", {}).size(), 1u);  // the second waits
    const auto& orders = std::get<GroupEvent::Kind::Dispatch>(workspace.events.back().kind.value).orders;
    ASSERT_EQ(orders.size(), 2u);
    for (const Assignment& order : orders) {
        EXPECT_EQ(order.role, dev);
        EXPECT_FALSE(order.context) << *order.context;
    }

    Workspace team = workspace;
    team.roles.at(dev).current.reset();
    team.roles.at(dev).pending.clear();
    team.submit("小王，查一下登录日志；小李，做一张海报；小王，修一下登录接口", {});
    const auto& three = std::get<GroupEvent::Kind::Dispatch>(team.events.back().kind.value).orders;
    ASSERT_EQ(three.size(), 3u) << kinds(team.events).back();
    const std::string tasks = "\n同组任务：\n研发-小王：小王，查一下登录日志\n市场-小李：小李，做一张海报\n研发-小王：小王，修一下登录接口";
    for (const Assignment& order : three) {
        const std::string other = order.role == dev ? "市场-小李" : "研发-小王";
        ASSERT_TRUE(order.context);
        EXPECT_TRUE(order.context->starts_with("这是一组协作任务。其他成员：" + other + "。本成员")) << *order.context;
        EXPECT_TRUE(order.context->ends_with(tasks)) << *order.context;
    }
}

TEST_F(DispatchTest, ABusyMemberQueuesTheRun) {
    const auto first = workspace.submit("修登录", {.to = dev, .web = true});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].assignment.web, true);
    EXPECT_EQ(first[0].assignment.readOnly, true);
    EXPECT_TRUE(workspace.submit("再改个颜色", {.to = dev}).empty());

    const RoleState& state = workspace.roles.at(dev);
    EXPECT_EQ(state.current, first[0]);
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending[0].assignment.instruction, "再改个颜色");
    EXPECT_FALSE(state.pending[0].assignment.web);
    EXPECT_FALSE(state.pending[0].assignment.readOnly);
    EXPECT_EQ(state.history, (std::vector<std::string>{"收到：修登录", "收到：再改个颜色", "已排队，当前任务继续运行。"}));
    ASSERT_EQ(workspace.events.size(), 4u);
    EXPECT_EQ(workspace.events[3].direct, true);
    EXPECT_EQ(workspace.events[3].runs, std::vector<UUID>{state.pending[0].id});
    EXPECT_EQ(state.preview(), "处理中：修登录");
    expectReloads(workspace);
}

TEST_F(DispatchTest, RefusalsAreLoggedOnlyForTheWholeTeam) {
    EXPECT_TRUE(workspace.submit(" \n ", {.attachments = {file("a.txt", false)}}).empty());
    EXPECT_TRUE(workspace.submit("@市场-小李 做海报", {.to = dev}).empty());
    EXPECT_TRUE(workspace.events.empty());

    EXPECT_TRUE(workspace.submit("@秘书", {}).empty());
    EXPECT_TRUE(workspace.submit("@研发-老赵 查日志", {}).empty());
    EXPECT_TRUE(workspace.submit("@研发-老赵 查日志", {.automatic = true}).empty());
    EXPECT_EQ(kinds(workspace.events), (std::vector<std::string>{
                                           "user: @秘书",
                                           "clarify: 你希望秘书做什么？",
                                           "user: @研发-老赵 查日志",
                                           "clarify: 研发-老赵 在缓存区，请先调回在岗。消息还没发送。",
                                           "clarify: 研发-老赵 在缓存区，请先调回在岗。消息还没发送。",
                                       }));

    // An accepted automatic submission logs only its dispatch, neither direct nor with a choice.
    const UUID parent;
    const auto runs = workspace.submit("整理周报", {.to = market, .automatic = true, .by = std::string("W"),
                                               .parent = parent, .choice = ModelChoice{Engine::claude, "x"}});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].assignment.modelChoice);
    ASSERT_EQ(workspace.events.size(), 6u);
    const GroupEvent& dispatch = workspace.events[5];
    EXPECT_EQ(dispatch.automatic, true);
    EXPECT_FALSE(dispatch.direct);
    EXPECT_EQ(dispatch.by, "W");
    EXPECT_EQ(dispatch.parent, parent);
    EXPECT_TRUE(workspace.recentRecipients().empty());  // automatic work is not a recipient the user chose
    expectReloads(workspace);
}

TEST_F(DispatchTest, ALoneOrderToHRCarriesItsTransfers) {
    const auto runs = workspace.submit("把小王调为产品经理", {.to = hr});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].assignment.transfers);
    EXPECT_EQ(*runs[0].assignment.transfers, (std::vector<Transfer>{{"W", "研发-小王", "产品经理-小王"}}));

    const ConversationReference reference{"Codex:1", "旧对话", project, Engine::codex};
    const auto other = workspace.submit("把小李调为产品经理", {.to = hr, .references = {reference}});
    EXPECT_TRUE(other.empty());  // queued behind the first
    const brivel::Run& queued = workspace.roles.at(hr).pending.at(0);
    EXPECT_FALSE(queued.assignment.transfers);
    EXPECT_EQ(queued.assignment.references, std::vector<ConversationReference>{reference});
}

TEST_F(DispatchTest, BranchMessagesFollowTheBranchRules) {
    const ModelChoice choice{Engine::codex, "gpt"};
    const ConversationBranch branch{UUID(), "登录页", "W", project, choice};
    const BranchHistory history{{{"问", "答", true}}, false, std::nullopt};

    // Without a history, and with no earlier dispatch on the branch that carried one: refused.
    EXPECT_TRUE(workspace.submit("继续", {.to = dev, .choice = choice, .branch = branch}).empty());
    // Another model, another recipient, a folder moved since: refused, nothing logged.
    EXPECT_TRUE(workspace.submit("继续", {.to = dev, .choice = ModelChoice{Engine::codex, "other"}, .branch = branch,
                                          .history = history}).empty());
    EXPECT_TRUE(workspace.submit("继续", {.to = market, .choice = choice, .branch = branch, .history = history}).empty());
    EXPECT_TRUE(workspace.events.empty());

    const auto runs = workspace.submit("继续", {.to = dev, .choice = choice, .branch = branch, .history = history});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].assignment.branch, branch);
    EXPECT_EQ(runs[0].assignment.branchHistory, history);
    EXPECT_EQ(runs[0].assignment.modelChoice, choice);
    ASSERT_EQ(workspace.events.size(), 2u);
    EXPECT_EQ(workspace.events[0].branchID, branch.id);
    EXPECT_EQ(workspace.events[1].branchID, branch.id);
    EXPECT_FALSE(workspace.talkingTo());  // branch events never change whom the main chat talks to

    // Now that the branch carried a history, the next message needs none.
    EXPECT_TRUE(workspace.submit("再改", {.to = dev, .choice = choice, .branch = branch}).empty());
    EXPECT_EQ(workspace.roles.at(dev).pending.size(), 1u);
    EXPECT_FALSE(workspace.roles.at(dev).pending[0].assignment.branchHistory);

    workspace.roles.at(dev).directory = "/p/other";
    EXPECT_TRUE(workspace.submit("再改", {.to = dev, .choice = choice, .branch = branch}).empty());
    EXPECT_EQ(workspace.events.size(), 4u);
    EXPECT_EQ(workspace.recentRecipients(), std::vector<std::string>{"W"});  // branch dispatches count
}

TEST_F(DispatchTest, TalkingToFollowsTheNewestDispatchAndItsReports) {
    workspace.submit("@研发-小王 修登录 @市场-小李 做海报", {});
    EXPECT_FALSE(workspace.talkingTo());  // two recipients and no report yet

    GroupEvent report;
    report.kind = GroupEvent::Kind::report(market, "海报做好了");
    report.run = UUID();
    workspace.events.push_back(report);
    EXPECT_EQ(workspace.talkingTo(), market);  // 小李 has a folder and a running task
    EXPECT_TRUE(workspace.router().recent().contains("海报做好了"));

    workspace.roles.at(market).current.reset();
    EXPECT_FALSE(workspace.talkingTo());  // neither a session nor a running task
    workspace.roles.at(market).setThread(UUID());
    EXPECT_EQ(workspace.talkingTo(), market);

    workspace.submit("@研发-小王 写文档", {.automatic = true});
    EXPECT_EQ(workspace.talkingTo(), market);  // automatic dispatches change nothing
    EXPECT_EQ(workspace.recentRecipients(), (std::vector<std::string>{"W", "L"}));
}

}  // namespace
}  // namespace brivel::testing
