/*
 * Checks how AttentionEvent turns decisions, routine notices, initiatives, knowledge and proposals
 * into one sorted inbox. Helpers build decisions and initiatives at times relative to `t0`, and
 * `pending` gathers them together with the Business data. The long ordering test compares event
 * ids, a prefix plus the id of the source, so it sees selection and order at once. Proposals come
 * from DailyBrief and are also tested alone for their members, id and equality.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Routines/AttentionEvent.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

const Date t0 = Date::fromUnix(1'750'000'000);

Decision decision(std::string question, Date created, Decision::Status status = Decision::Status::open) {
    Decision made;
    made.employeeID = dev.rawValue;
    made.question = std::move(question);
    made.created = created;
    made.status = status;
    return made;
}

Initiative initiative(Initiative::Stage stage, Date created) {
    Initiative made;
    made.goal = "做一个记账 App";
    made.stage = stage;
    made.created = created;
    return made;
}

// An initiative whose one step waits for the decision's answer.
Initiative asking(Initiative::Stage stage, const Decision& question) {
    Initiative made = initiative(stage, t0);
    Initiative::Step step;
    step.status = Initiative::Status::asking;
    step.question = question.id;
    made.steps.push_back(step);
    return made;
}

std::vector<std::string> ids(const std::vector<AttentionEvent>& events) {
    std::vector<std::string> found;
    for (const AttentionEvent& event : events) found.push_back(event.id());
    return found;
}

// Has to spell the id exactly as the event does, because the expected order is written with it.
std::string question(const Decision& decision) { return "question-" + decision.id.text(); }

TEST(AttentionEventTests, NothingWaitingGivesAnEmptyInbox) {
    EXPECT_TRUE(AttentionEvent::pending({}, Business(), {}, {}).empty());
}

TEST(AttentionEventTests, QuestionsAreRankedByWhatTheySay) {
    // The duties contain 紧急, yet the question made from this block must rank as normal because it
    // is a hiring proposal.
    const auto hire = HireRequest::fromBlock("姓名：小周\n岗位职责：处理紧急工单\n配置文件：\n# 手册\n");
    ASSERT_TRUE(hire);
    // A calming phrase wins over an urgent word: 不紧急 contains 紧急, and 马上 is followed by 不急, and
    // both stay normal. Text in front of the hiring question stops it from being read as a
    // proposal, so its urgent words count again.
    const std::pair<std::string, AttentionEvent::Priority> cases[] = {
        {"要上线吗？", AttentionEvent::Priority::normal},
        {"服务器已逾期，续费吗？", AttentionEvent::Priority::urgent},
        {"客户被阻塞了", AttentionEvent::Priority::urgent},
        {"不紧急：换个图标？", AttentionEvent::Priority::normal},
        {"马上要定，不过不急", AttentionEvent::Priority::normal},
        {hire->question(), AttentionEvent::Priority::normal},
        {"紧急" + hire->question(), AttentionEvent::Priority::urgent},  // no proposal any more
    };
    for (const auto& [text, priority] : cases) {
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ((AttentionEvent{AttentionEvent::Question{decision(text, t0), false}}.priority()), priority) << text;
    }
    // Being blocked outranks the calming 不急.
    EXPECT_EQ((AttentionEvent{AttentionEvent::Question{decision("不急", t0), true}}.priority()),
              AttentionEvent::Priority::urgent);

    // 0 and 3 are the ends of the range; their neighbours -1 and 4 give nullopt instead of being
    // clamped.
    EXPECT_EQ(AttentionEvent::priority(0), AttentionEvent::Priority::urgent);
    EXPECT_EQ(AttentionEvent::priority(3), AttentionEvent::Priority::suggestion);
    EXPECT_EQ(AttentionEvent::priority(4), std::nullopt);
    EXPECT_EQ(AttentionEvent::priority(-1), std::nullopt);
}

TEST(AttentionEventTests, TheInboxIsOrderedByPriorityThenAgeThenGathering) {
    const Decision older = decision("马上回复客户", t0);
    const Decision newer = decision("立即确认报价", t0.adding(60));
    // Nothing in this text is urgent. It ranks first because a running initiative waits for it,
    // and at 1200 seconds before `t0` it is also the oldest.
    const Decision blocked = decision("选哪个方案？", t0.adding(-1200));
    const Decision plain = decision("周会改时间吗？", t0.adding(-600));
    // Both texts would rank as urgent, so their absence from the result shows that the status
    // filters them out.
    const Decision answered = decision("马上", t0, Decision::Status::answered);
    const Decision dismissed = decision("马上", t0, Decision::Status::dismissed);
    const Decision waitingInDone = decision("要不要加功能？", t0);

    Business business;
    RoutineNotice notice(UUID(), "行业早报", "超时", 3, t0.adding(30));
    RoutineNotice sameTime(UUID(), "周报", "失败", 1, t0.adding(60));
    RoutineNotice handled(UUID(), "旧的", "失败", 1, t0);
    handled.handled = true;
    business.routineNotices = std::vector<RoutineNotice>{notice, handled, sameTime};
    const Initiative deciding = initiative(Initiative::Stage::deciding, t0.adding(60));
    // `parked` and `named` share a stage, but just the id of `named` is in the set given to
    // `pending`. So `parked` stays out although it is older.
    const Initiative parked = initiative(Initiative::Stage::parked, t0);
    const Initiative named = initiative(Initiative::Stage::parked, t0.adding(90));
    business.initiatives = std::vector<Initiative>{deciding, parked, named,
                                                   asking(Initiative::Stage::running, blocked),
                                                   asking(Initiative::Stage::done, waitingInDone)};
    // The unapproved entry becomes an event and the approved one does not. Its time is the latest
    // in this test, yet it stands before the proposals.
    Knowledge suggested(Knowledge::Topic::rules, "报销要发票", "财务-小钱", false);
    suggested.updated = t0.adding(999'999);
    Knowledge approved(Knowledge::Topic::rules, "周五发版", "研发-小王", true);
    business.knowledge = std::vector<Knowledge>{suggested, approved};
    const auto proposals = DailyBrief::proposals({dev, market});
    // Handing in one proposal twice shows that equal events are not merged: its id appears twice
    // in the result.
    const std::vector<DailyBrief::Proposal> twice{proposals.front(), proposals.front()};

    const auto events = AttentionEvent::pending({plain, newer, answered, blocked, older, dismissed, waitingInDone},
                                                business, twice, {deciding.id, named.id});
    EXPECT_EQ(ids(events), (std::vector<std::string>{
                               question(blocked),  // urgent as blocked, and the oldest
                               question(older),    // urgent, older first
                               question(newer),
                               "failure-" + notice.id.text(),  // high: by creation ...
                               "failure-" + sameTime.id.text(),  // ... then the notice before the
                               "project-" + deciding.id.text(),  // initiative of the same moment
                               "project-" + named.id.text(),
                               question(plain),  // normal
                               question(waitingInDone),
                               "knowledge-" + suggested.id.text(),
                               "proposal-set-backup",
                               "proposal-set-backup",
                           }));
    EXPECT_EQ(std::get<AttentionEvent::Question>(events.front().value).blocked, true);
    // Index 8 is the question asked by the finished initiative, whose waiting step no longer
    // blocks anything.
    EXPECT_EQ(std::get<AttentionEvent::Question>(events[8].value).blocked, false);
    // The prefix keeps events of different kinds apart even if they share a UUID.
    EXPECT_NE("question-" + deciding.id.text(), "project-" + deciding.id.text());
}

TEST(AttentionEventTests, ProposalsKeepTheirMembersAndOneIdentity) {
    EXPECT_TRUE(DailyBrief::proposals({}).empty());
    const auto proposals = DailyBrief::proposals({dev, market, hr});
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals.front().id(), "set-backup");
    EXPECT_EQ(std::get<DailyBrief::Proposal::SetBackup>(proposals.front().value).members,
              (std::vector<Role>{dev, market, hr}));
    // A new title leaves the proposals equal, while a different order of members makes them
    // unequal.
    Role renamed = dev;
    renamed.title = "改名了";
    EXPECT_EQ(DailyBrief::proposals({renamed, market}), DailyBrief::proposals({dev, market}));
    EXPECT_NE(DailyBrief::proposals({market, dev}), DailyBrief::proposals({dev, market}));
}

}  // namespace
}  // namespace brivel::testing
