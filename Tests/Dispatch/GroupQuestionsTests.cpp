/*
 * Checks what the workspace derives from its group chat log: the question waiting for the user,
 * the message an event answers, and where a past message would be routed. The tests build the log
 * in order, using submit or the post and record calls for some events and pushing member reports
 * directly onto workspace.events. Results depend on event order and on ids shared between events,
 * so moving a push or a submit changes what a later check means. Decisions and roles sit beside
 * the log and can be changed after the messages that relied on them.
 */
#include <gtest/gtest.h>

#include <set>

#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Secretary/SecretaryTurn.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

// Each call takes a new UUID, so a test keeps the returned decision and compares against that
// value instead of building it again.
Decision asking(const Role& member, std::string question) {
    return Decision{UUID(), member.rawValue, member.title, project, std::move(question), {"要", "不要"}, Date{1000},
                    Decision::Status::open, std::nullopt};
}

// Neither branchID nor automatic is set here, which leaves an ordinary report of the main chat.
// Tests that need another sort change those fields before pushing the event.
GroupEvent report(const Role& member, std::string text) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::report(member, std::move(text));
    event.run = UUID();
    return event;
}

TEST_F(DispatchTest, TheNewestReportOfTheMainChatDecidesWhichQuestionWaits) {
    HireRequest proposal;
    proposal.name = "设计-小美";
    proposal.job = "负责视觉设计";
    proposal.handbook = "# 身份\n设计师";
    // The decision holds the full proposal text while the report below quotes only notice(). A
    // hire is therefore recognised by its notice, a plain question by its own wording.
    const Decision hire = asking(hr, proposal.question());
    const Decision plain = asking(dev, "要不要改成扫码登录？");
    workspace.decisions = {hire, plain};

    workspace.submit("@HR-小张 招一位设计师", {});
    workspace.events.push_back(report(hr, "已写好。" + proposal.notice() + "。"));
    // The notice is found although other words surround it in the report. Both decisions are open
    // at this point, so it is the report that selects hire over plain.
    ASSERT_EQ(workspace.waitingQuestion(), hire);
    EXPECT_EQ(workspace.router().asking()->role, hr);

    // Branch and automatic reports neither raise nor hide a question; user messages pass over.
    GroupEvent branch = report(dev, "要不要改成扫码登录？");
    // The text is exactly the question of plain, so this event would switch the result from hire
    // to plain if branch reports counted.
    branch.branchID = UUID();
    GroupEvent automatic = report(market, "周报好了");
    // The text matches no decision. Were it counted as the newest report, it would hide the hire,
    // as the report of the same member does further down.
    automatic.automatic = true;
    workspace.events.insert(workspace.events.end(), {branch, automatic});
    GroupEvent user;
    user.kind = GroupEvent::Kind::user("稍等");
    workspace.events.push_back(user);
    EXPECT_EQ(workspace.waitingQuestion(), hire);

    // The same label from another member matches nothing, and hides the older question.
    workspace.events.push_back(report(market, proposal.notice()));
    EXPECT_FALSE(workspace.waitingQuestion());

    // A dispatch ends the wait; the report of the member now talked to raises its question.
    workspace.events.push_back(report(hr, proposal.notice()));
    workspace.submit("@研发-小王 修登录", {});
    EXPECT_FALSE(workspace.waitingQuestion());
    // The question follows a lead-in here, so containing the question is enough for a match; the
    // report need not equal it.
    workspace.events.push_back(report(dev, "需要你决定：要不要改成扫码登录？"));
    EXPECT_EQ(workspace.waitingQuestion(), plain);
    // A reply without a mention counts as the answer even though it is neither of the two options.
    // A message that mentions another member does not.
    EXPECT_EQ(workspace.questionAnswered("好，就这么办"), plain);
    EXPECT_FALSE(workspace.questionAnswered("@市场-小李 做海报"));

    workspace.dismiss(plain);
    EXPECT_FALSE(workspace.waitingQuestion());
    // The local plain is const and still open, because dismiss worked on the workspace's own
    // decisions. Its status is thus not what keeps it from waiting here.
    Workspace demo(false);
    demo.decisions = {plain};
    EXPECT_FALSE(demo.waitingQuestion());
}

TEST_F(DispatchTest, TheSecretarysAnswerLinksBackToTheQuestion) {
    SecretaryTurn turn("明天几点开会？", ModelChoice{Engine::codex, std::nullopt}, {}, {}, Date{5000});
    SecretaryTurn stranger("别的", ModelChoice{Engine::codex, std::nullopt}, {}, {}, Date{5000});
    // This turn was never posted as a group question, so there is nothing to link its answer to
    // and no event is written.
    workspace.recordGroupAnswer(stranger, "不会记下");
    EXPECT_TRUE(workspace.events.empty());

    workspace.postGroupQuestion("明天几点开会？", turn);
    // This puts two events between question and answer, which is why the answer lands at index 3.
    // The link has to come from the stored id, not from adjacency.
    workspace.submit("@研发-小王 修登录", {});
    turn.activity = std::vector<std::string>{"查了日程"};
    workspace.recordGroupAnswer(turn, "九点。");
    ASSERT_EQ(workspace.events.size(), 4u);
    const GroupEvent question = workspace.events[0];
    EXPECT_EQ(question.secretaryReplyID, turn.id);
    EXPECT_EQ(question.sentAt, Date{5000});
    const GroupEvent first = workspace.events[3];
    // The answer event takes the id of the turn, the same value the question keeps in
    // secretaryReplyID.
    EXPECT_EQ(first.id, turn.id);
    EXPECT_EQ(reportOf(first).role, Role::secretary());
    EXPECT_EQ(first.secretaryActivity, std::vector<std::string>{"查了日程"});
    EXPECT_FALSE(first.sentAt);
    EXPECT_EQ(workspace.question(first), "明天几点开会？");

    // Answered again with another model: a second event under an id of its own, still linked,
    // and the team still saves.
    turn.retry(ModelChoice{Engine::claude, std::nullopt});
    workspace.recordGroupAnswer(turn, "十点。");
    ASSERT_EQ(workspace.events.size(), 5u);
    const GroupEvent again = workspace.events[4];
    EXPECT_NE(again.id, turn.id);
    EXPECT_EQ(reportOf(again).text, "十点。");
    // The activity set before the first answer does not carry over to the answer given after the
    // retry.
    EXPECT_FALSE(again.secretaryActivity);
    EXPECT_EQ(workspace.question(again), "明天几点开会？");
    EXPECT_EQ(workspace.question(first), "明天几点开会？");
    // A set drops duplicates, so equal sizes prove that no two events share an id.
    std::set<UUID> ids;
    for (const auto& event : workspace.events) ids.insert(event.id);
    EXPECT_EQ(ids.size(), workspace.events.size());
    expectReloads(workspace);

    // A member's report answers the user message right before it, and nothing else.
    workspace.events.push_back(question);
    // The copied question still has the id of the first event; a new one keeps the ids in the log
    // distinct.
    workspace.events.back().id = UUID();
    workspace.events.push_back(report(dev, "好了"));
    EXPECT_EQ(workspace.question(workspace.events.back()), "明天几点开会？");
    workspace.events.push_back(report(dev, "又好了"));
    EXPECT_FALSE(workspace.question(workspace.events.back()));  // another event in between
    EXPECT_FALSE(workspace.question(workspace.events[0]));  // the first event
    // This report was never pushed, so it has no preceding event to answer.
    EXPECT_FALSE(workspace.question(report(dev, "不在日志里")));
}

TEST_F(DispatchTest, ASearchIsLoggedAsTwoEvents) {
    SearchHit hit;
    hit.source = "网页";
    hit.title = "结果";
    hit.text = "内容";
    // The date goes to the user's message alone, and the hits are attached to the reply event.
    workspace.recordSearch("查一下竞品", "找到一条。", {hit}, Date{7000});
    EXPECT_EQ(kinds(workspace.events), (std::vector<std::string>{"user: 查一下竞品", "clarify: 找到一条。"}));
    EXPECT_EQ(workspace.events[0].sentAt, Date{7000});
    EXPECT_FALSE(workspace.events[1].sentAt);
    ASSERT_TRUE(workspace.events[1].hits);
    EXPECT_EQ(workspace.events[1].hits->size(), 1u);
    expectReloads(workspace);
}

TEST_F(DispatchTest, ReplayRoutesEachMessageAsTheChatStoodThen) {
    EXPECT_TRUE(workspace.replay().empty());
    const Decision plain = asking(dev, "要不要改成扫码登录？");
    workspace.decisions = {plain};
    workspace.submit("@研发-小王 修登录", {});
    workspace.events.push_back(report(dev, "需要你决定：要不要改成扫码登录？"));
    workspace.submit("要", {});
    // The decision is closed before the replay runs. Routing by its present status would no longer
    // treat the second message as an answer.
    workspace.decisions[0].status = Decision::Status::answered;
    workspace.submit("@市场-小李 做海报", {});
    // Roles, unlike questions, are taken as they are now: the third message keeps this member in
    // then, while now turns into a clarification.
    workspace.roles.at(market).cached = true;
    SecretaryTurn turn("几点了", ModelChoice{Engine::codex, std::nullopt}, {}, {}, Date{1});
    workspace.postGroupQuestion("几点了", turn);

    const auto replayed = workspace.replay();
    // Three submitted messages and the posted question give four entries; the report of dev is not
    // replayed.
    ASSERT_EQ(replayed.size(), 4u);
    EXPECT_EQ(replayed[0].message, "@研发-小王 修登录");
    EXPECT_EQ(replayed[0].then, std::vector<Role>{dev});
    EXPECT_EQ(replayed[0].now, (RouteDecision{RouteDecision::Dispatch{{Assignment(dev, "修登录")}}}));

    // Sent while the question was open: routed as its answer, though it has been answered since.
    EXPECT_EQ(replayed[1].then, std::vector<Role>{dev});
    const auto* answer = std::get_if<RouteDecision::Dispatch>(&replayed[1].now.value);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->orders.size(), 1u);
    EXPECT_EQ(answer->orders[0].role, dev);

    EXPECT_EQ(replayed[2].then, std::vector<Role>{market});
    EXPECT_EQ(replayed[2].now, (RouteDecision{RouteDecision::Clarify{"市场-小李 在缓存区，请先调回在岗。消息还没发送。"}}));
    EXPECT_TRUE(replayed[3].then.empty());
    EXPECT_EQ(workspace.decisions[0].status, Decision::Status::answered);  // the replay changes nothing
}

// Two members own the same keywords: what one of them finished before a message picks him, and
// the report after it counts only for the later messages.
TEST_F(DispatchTest, ReplayCountsTheFinishedTopicsOfEarlierReportsOnly) {
    // Responsibility and keywords equal those of dev, so the message text alone cannot decide
    // between the two.
    const Role twin{"T", "研发-小孙", dev.responsibility, dev.keywords, 5, std::nullopt};
    workspace.roles.emplace(twin, working(5));
    const std::string message = "验证码登录又坏了";
    GroupEvent ask;
    ask.kind = GroupEvent::Kind::user(message);
    GroupEvent done = report(dev, "验证码已修好");
    // The routing terms make this report count as a finished topic. The later report of twin has
    // none and gives him no claim.
    done.routing = GroupEvent::Routing{project, TermSet::of(message)};
    workspace.events = {ask, done, ask, report(twin, "好"), ask};

    const auto replayed = workspace.replay();
    ASSERT_EQ(replayed.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<RouteDecision::Clarify>(replayed[0].now.value));
    // The log is ask, done, ask, twin's report, ask. Entry 0 precedes done and stays undecided;
    // entries 1 and 2 follow it and go to dev.
    for (const std::size_t later : {1u, 2u}) {
        const auto* routed = std::get_if<RouteDecision::Dispatch>(&replayed[later].now.value);
        ASSERT_NE(routed, nullptr) << later;
        ASSERT_EQ(routed->orders.size(), 1u);
        EXPECT_EQ(routed->orders[0].role, dev);
    }
}

}  // namespace
}  // namespace brivel::testing
