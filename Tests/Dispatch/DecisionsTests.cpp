/*
 * Runs questions and hiring proposals through the workspace: a member's Decision is answered,
 * dismissed or turned into a new member. Each test puts its decisions into the fixture's team,
 * calls the workspace, then checks the returned runs, the events and the decision's status.
 * Changed teams also go through expectReloads, so the new state has to survive a save and a load.
 * Refused calls are checked by their exact sentence, which refusal() takes from the ClientError.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

// Builds an open decision with a fresh UUID, so two calls with equal arguments still give
// different decisions. A test has to keep the returned value if it wants to refer to the one it
// stored.
Decision asking(const Role& member, std::string question) {
    return Decision{UUID(), member.rawValue, member.title, project, std::move(question), {}, Date{1000},
                    Decision::Status::open, std::nullopt};
}

// Turns a ClientError into its text for comparison. An action that succeeds gives "(no error)",
// which matches none of the expected sentences, and an exception of another type passes through
// and fails the test.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "(no error)";
}

HireRequest designer() {
    HireRequest proposal;
    proposal.name = "设计-小美";
    proposal.job = "负责视觉设计";
    proposal.words = {"海报", "视觉"};
    proposal.handbook = "# 身份\n设计师";
    return proposal;
}

TEST_F(DispatchTest, AnsweringAPlainQuestionSendsItBackAndClosesIt) {
    const Decision plain = asking(dev, "要不要改成扫码登录？");
    workspace.decisions = {plain};
    SearchHit hit;
    hit.title = "扫码登录";
    // The answer has blanks and a line break around it, and the instruction, the event and the
    // stored answer all have to show it trimmed. The same hit is passed twice and both copies
    // reach the material, so nothing removes duplicates on this path.
    const auto runs = workspace.answer(plain, "  要，先做 iOS \n", {hit, hit}, std::nullopt, ModelChoice{Engine::claude, "m"});
    ASSERT_EQ(runs.size(), 1u);
    const Assignment& order = runs[0].assignment;
    EXPECT_EQ(order.instruction, "你之前提出的问题：要不要改成扫码登录？\n我的决定：要，先做 iOS\n请据此继续。");
    EXPECT_EQ(order.modelChoice, (ModelChoice{Engine::claude, "m"}));
    EXPECT_EQ(order.material->size(), 2u);
    EXPECT_FALSE(order.context);
    // The order matters here: the note about the material comes first, then the user's message,
    // then the dispatch.
    EXPECT_EQ(kinds(workspace.events),
              (std::vector<std::string>{"clarify: 按你的批准查了公开资料，共 2 条，已交给 研发-小王 分析。",
                                        "user: " + order.instruction, "dispatch: 研发-小王"}));
    EXPECT_EQ(workspace.decisions[0].status, Decision::Status::answered);
    EXPECT_EQ(workspace.decisions[0].answer, "要，先做 iOS");
    EXPECT_TRUE(workspace.openDecisions().empty());
    expectReloads(workspace);

    // The local copy still says open. The refusal therefore has to come from the decision held in
    // the workspace, which the first answer closed.
    EXPECT_EQ(refusal([&] { workspace.answer(plain, "再说一次", {}, std::nullopt, std::nullopt); }),
              "这个问题已处理，或回答为空。");
}

TEST_F(DispatchTest, AnsweringAProposalAsksForARevisionAndLeavesItOpen) {
    const HireRequest proposal = designer();
    const Decision hire = asking(hr, proposal.question());
    workspace.decisions = {hire};
    // Answering a proposal asks for a new version instead of settling it. The instruction names
    // the proposal briefly, the full proposal travels as context, and the decision stays open.
    const auto runs = workspace.answer(hire, "名字改一下", {}, std::nullopt, std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].assignment.instruction, "关于「设计-小美」的档案已备好，确认后上岗：名字改一下\n请据此修改，重新给出完整档案。");
    EXPECT_EQ(runs[0].assignment.context, proposal.question());
    EXPECT_EQ(workspace.openDecisions(), std::vector<Decision>{hire});
    expectReloads(workspace);
}

TEST_F(DispatchTest, AnswersAreRefusedWithTheirSentencesAndChangeNothing) {
    const Decision plain = asking(dev, "要不要改？");
    const Decision away = asking(parked, "要不要改？");
    Decision moved = asking(market, "要不要改？");
    moved.project = "/p/old";
    // No role in the team has this id, so the name in the refusal can come only from the decision
    // itself.
    const Decision gone{UUID(), "X", "外人", project, "要不要改？", {}, Date{1}, Decision::Status::open, std::nullopt};
    // Two mentions in the question make the message to the member unsendable.
    const Decision unsendable = asking(dev, "要不要让 @市场-小李 和 @HR-小张 一起做？");
    workspace.decisions = {plain, away, moved, gone, unsendable};
    // The copy is taken after the decisions are set, so the comparison at the end covers
    // everything the refused calls might have touched.
    const Workspace before = workspace;

    EXPECT_EQ(refusal([&] { workspace.answer(plain, " \n ", {}, std::nullopt, std::nullopt); }), "这个问题已处理，或回答为空。");
    // This question was never stored, and it gets the same sentence as a blank answer.
    EXPECT_EQ(refusal([&] { workspace.answer(asking(dev, "别的"), "要", {}, std::nullopt, std::nullopt); }),
              "这个问题已处理，或回答为空。");
    EXPECT_EQ(refusal([&] { workspace.answer(away, "要", {}, std::nullopt, std::nullopt); }), "研发-老赵 不在岗，请先调回再回答。");
    EXPECT_EQ(refusal([&] { workspace.answer(gone, "要", {}, std::nullopt, std::nullopt); }), "外人 不在岗，请先调回再回答。");
    // The member is working, but in /p/app, while the decision belongs to /p/old.
    EXPECT_EQ(refusal([&] { workspace.answer(moved, "要", {}, std::nullopt, std::nullopt); }),
              "市场-小李 已换到其他项目，请换回后再回答，或忽略这个问题。");
    SearchHit hit;
    // The hit matters: a successful answer with material writes a clarify event first, so this
    // shows that a failed send leaves no such event behind.
    EXPECT_EQ(refusal([&] { workspace.answer(unsendable, "要", {hit}, std::nullopt, std::nullopt); }),
              "暂时无法发送给 研发-小王。");
    EXPECT_EQ(toJson(workspace).write(), toJson(before).write());
    EXPECT_EQ(workspace.decisions, before.decisions);

    EXPECT_EQ(refusal([] { Workspace(true).answer(asking(dev, "x"), "要", {}, std::nullopt, std::nullopt); }),
              "这个问题已处理，或回答为空。");
}

TEST_F(DispatchTest, DismissingAndPlanning) {
    Decision plain = asking(dev, "要不要改？");
    Decision answered = asking(market, "要不要改？");
    answered.status = Decision::Status::answered;
    workspace.decisions = {plain, answered};
    // Dismissing an answered decision has no effect and raises no error; its status is checked
    // below after the open one has been dismissed.
    workspace.dismiss(answered);
    workspace.dismiss(plain);
    EXPECT_EQ(workspace.decisions[0].status, Decision::Status::dismissed);
    EXPECT_EQ(workspace.decisions[1].status, Decision::Status::answered);
    expectReloads(workspace);

    // Previewing and planning only work out the route. The empty event list at the end shows that
    // neither writes to the group chat.
    EXPECT_EQ(Workspace::plan(workspace.preview("查日志", {}, parked, std::nullopt)),
              (RouteDecision{RouteDecision::Clarify{"研发-老赵 在缓存区，请先调回在岗。消息还没发送。"}}));
    EXPECT_EQ(Workspace::plan(workspace.preview("@秘书", {}, std::nullopt, std::nullopt)), (RouteDecision{RouteDecision::Clarify{"你希望秘书做什么？"}}));
    Assignment order(dev, "修登录");
    order.modelChoice = ModelChoice{Engine::cursor, std::nullopt};
    EXPECT_EQ(Workspace::plan(workspace.preview("修登录", {}, dev, ModelChoice{Engine::cursor, std::nullopt})),
              (RouteDecision{RouteDecision::Dispatch{{order}}}));
    EXPECT_TRUE(workspace.events.empty());
}

TEST_F(DispatchTest, HiringAProposalAddsTheMemberOnce) {
    const HireRequest proposal = designer();
    const Decision hire = asking(hr, proposal.question());
    workspace.decisions = {hire};

    HireRequest taken = proposal;
    taken.name = "研发-小王";
    // A failed hire must leave the decision open, because the next call uses the same decision
    // again with a free name.
    EXPECT_EQ(refusal([&] { workspace.hire(taken.form(project), hire); }), "姓名已被占用，请检查在岗和缓存员工。");
    EXPECT_EQ(workspace.decisions[0].status, Decision::Status::open);

    const Role member = workspace.hire(proposal.form(project), hire);
    EXPECT_EQ(member.title, "设计-小美");
    EXPECT_EQ(workspace.decisions[0].status, Decision::Status::answered);
    EXPECT_EQ(workspace.decisions[0].answer, "已上岗：设计-小美");
    EXPECT_EQ(kinds(workspace.events),
              std::vector<std::string>{"report: 设计-小美: 我已上岗，负责：负责视觉设计\n\n在群聊 @设计-小美 就能给我派活。"});
    EXPECT_FALSE(workspace.events[0].run);
    EXPECT_EQ(workspace.roles.at(member).directory, project);
    expectReloads(workspace);

    // By now the name is taken as well, yet the sentence is about the handled proposal, so that
    // check comes ahead of the one for names.
    EXPECT_EQ(refusal([&] { workspace.hire(proposal.form(project), hire); }), "这份档案已处理。");
}

TEST_F(DispatchTest, TheRosterAsText) {
    workspace.roles.at(market).lead = dev.rawValue;
    // The entry is removed and added again under a changed Role. Its 200 characters of
    // responsibility have to appear as 120 in the roster.
    workspace.roles.erase(loose);
    Role wordy = loose;
    wordy.responsibility = std::string(200, 'a');
    workspace.roles.emplace(wordy, working(4));
    EXPECT_EQ(workspace.rosterText(), "- 研发-小王（研发，头像机器人1）：负责 App 开发\n"
                                      "- 市场-小李（市场，头像机器人2，上级 研发-小王）：负责市场推广\n"
                                      "- HR-小张（HR，头像机器人3）：负责招聘和人事\n"
                                      "- 研发-老赵（研发，头像机器人4，缓存中）：负责后端\n"
                                      "- 其他-小陈（其他，头像机器人5）：" +
                                          std::string(120, 'a'));
}

}  // namespace
}  // namespace brivel::testing
