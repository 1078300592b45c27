/*
 * Follows an initiative's steps through their life: which works are ready, how runs, questions and
 * lost runs change a step, and how retries and rework send finished steps back to waiting. A round
 * opens when the one before it is settled, so most tests put some steps into a state and then ask
 * what is ready. Runs and questions are matched by identifier, and a report under one that no
 * longer fits must change nothing. Snapshots and fresh steps are compared whole, which also
 * catches fields a test does not mention.
 */
#include <gtest/gtest.h>

#include "Initiatives/InitiativeSupport.hpp"

namespace brivel {
namespace {

using namespace testing;
using Works = std::vector<Work>;

const Role member{"R1", "研发-小王", "", {}, 1, std::nullopt};

// Starts the work's run and finishes it with the reply.
void run(Initiative& initiative, const Work& work, const std::string& reply, int runNumber) {
    // Starting comes first because it stores the run on the step; finishing finds the step by that
    // number alone.
    initiative.started(work, member, uuid(runNumber));
    initiative.finished(uuid(runNumber), reply);
}

TEST(Rounds, ReviewRoundsOpenOneAfterAnother) {
    Initiative initiative = intake();
    EXPECT_EQ(initiative.ready(), Works{Kind::research});
    // The complete research text is needed: a reply without evidence would fail the step and the
    // plan would never open.
    run(initiative, Kind::research, completeResearch, 1);
    EXPECT_EQ(initiative.ready(), Works{Kind::plan});
    run(initiative, Kind::plan, "计划", 2);
    EXPECT_EQ(initiative.ready(), (Works{Kind::tech, Kind::supply, Kind::market, Kind::sales}));

    setStatus(initiative, {Kind::tech}, Status::done);
    setStatus(initiative, {Kind::supply}, Status::failed);
    setStatus(initiative, {Kind::sales}, Status::absent);
    // Done, failed and absent steps are not offered again, which leaves market as the last one
    // waiting in this round.
    EXPECT_EQ(initiative.ready(), Works{Kind::market});
    setStatus(initiative, {Kind::market}, Status::done);
    EXPECT_EQ(initiative.ready(), Works{});  // the failed supply holds cost back
    // Retrying puts supply back to waiting, so it is offered again while cost keeps waiting behind
    // it.
    initiative.retry(Kind::supply);
    EXPECT_EQ(initiative.ready(), Works{Kind::supply});
}

TEST(Rounds, RunningRoundsWithoutAPhasePlan) {
    Initiative initiative = deciding();
    initiative.stage = Stage::running;
    EXPECT_EQ(initiative.execution(), (Works{Kind::build, Kind::operations, Kind::content, Kind::leads, Kind::acceptance}));
    initiative.steps.push_back(freshStep(Kind::actualCost));
    // With the build step gone from the list, its round has nothing to wait for, so operations and
    // the actual cost open together at once.
    std::erase_if(initiative.steps, [](const Initiative::Step& s) { return s.work == Work(Kind::build); });
    EXPECT_EQ(initiative.ready(), (Works{Kind::operations, Kind::actualCost}));
}

TEST(Rounds, RunningRoundsFollowThePhasePriorities) {
    Initiative initiative = deciding();
    initiative.stage = Stage::running;
    PhasePlan plan;
    // Jobs are addressed by their index here. The P0 jobs are 1, 2 and 3, then 0 is P1 and 4 is
    // P2. Priorities are matched exactly: the lower-case p0 and the P3 job appear in no round.
    plan.jobs = {{"P1", "A", "a", "m", true}, {"P0", "B", "b", "m", false}, {"P0", "C", "c", "m", true},
                 {"P0", "D", "d", "m", true}, {"P2", "E", "e", "m", false}, {"p0", "F", "f", "m", false},
                 {"P3", "G", "g", "m", false}};
    initiative.phase = plan;
    // Each job gets a step, including those that are left out, so their absence from the order
    // below follows from the priority and not from a missing step.
    for (std::uint64_t i = 0; i < plan.jobs.size(); ++i) initiative.steps.push_back(freshStep(Work::package(i)));
    EXPECT_EQ(initiative.execution(), (Works{Work::package(1), Work::package(2), Work::package(3), Work::package(0),
                                             Work::package(4), Kind::acceptance}));
    // Job 3 shares priority P0 but is not offered with the first two; it follows once they are
    // done, before any P1 work.
    EXPECT_EQ(initiative.ready(), (Works{Work::package(1), Work::package(2)}));
    setStatus(initiative, {Work::package(1), Work::package(2)}, Status::done);
    EXPECT_EQ(initiative.ready(), Works{Work::package(3)});
}

TEST(Rounds, StepLifecycle) {
    Initiative initiative = intake();
    initiative.started(Kind::research, member, uuid(1));
    EXPECT_EQ(initiative.step(Kind::research)->member, "R1");
    EXPECT_EQ(initiative.step(Kind::research)->status, Status::running);

    // Asking ties the question's identifier to the run. Until the answer arrives the step is no
    // longer running.
    initiative.asked(uuid(1), uuid(50));
    EXPECT_EQ(initiative.step(Kind::research)->status, Status::asking);
    const Initiative asking = initiative;
    initiative.finished(uuid(1), completeResearch);  // a report for an asking step is ignored
    EXPECT_EQ(initiative, asking);

    // The answer is matched by question, not by run. It gives the step a new run and clears the
    // question, so the final report has to quote run 2.
    initiative.answered(uuid(50), uuid(2));
    EXPECT_EQ(initiative.step(Kind::research)->run, uuid(2));
    EXPECT_FALSE(initiative.step(Kind::research)->question);
    initiative.finished(uuid(2), completeResearch);
    EXPECT_EQ(initiative.step(Kind::research)->status, Status::done);
    const Initiative done = initiative;
    // A repeated report for a finished step must not replace the stored result.
    initiative.finished(uuid(2), "again");
    EXPECT_EQ(initiative, done);
}

TEST(Rounds, AResearchReplyWithoutEvidenceFailsTheStep) {
    Initiative initiative = intake();
    initiative.started(Kind::research, member, uuid(1));
    initiative.finished(uuid(1), "做了调研");
    const Initiative::Step& research = *initiative.step(Kind::research);
    EXPECT_EQ(research.status, Status::failed);
    // The gap text is put in front and the member's reply is kept behind it, so neither the reason
    // nor the original wording is lost.
    EXPECT_EQ(research.result, *Initiative::researchGap("做了调研") + "\n做了调研");
    EXPECT_EQ(initiative.stage, Stage::preparing);

    // Supplementary notes are cut to 8000 characters, whereas reassessing demand refuses longer
    // ones. The failed step becomes entirely fresh, without its old run or member.
    initiative.supplementResearch(std::string(10000, 'a'), false);
    EXPECT_EQ(initiative.researchNotes->size(), 8000u);
    EXPECT_FALSE(initiative.publicResearch);
    EXPECT_EQ(*initiative.step(Kind::research), freshStep(Kind::research));
}

TEST(Rounds, SettlingMovesToDecidingOnlyWhenEveryReviewIsDoneOrAbsent) {
    for (const bool costFails : {false, true}) {
        Initiative initiative = intake();
        setStatus(initiative, {Kind::research, Kind::plan, Kind::tech, Kind::supply, Kind::market, Kind::proposal},
                  Status::done);
        if (costFails) setStatus(initiative, {Kind::cost}, Status::failed);
        else run(initiative, Kind::cost, "【评审】成本：1 元", 3);
        // Sales is the last open review, so marking it absent triggers the check that either moves
        // the stage on or, with cost failed, keeps it in preparation.
        initiative.absent(Kind::sales);
        EXPECT_EQ(initiative.stage, costFails ? Stage::preparing : Stage::deciding);
        EXPECT_EQ(initiative.absentDuties(), std::vector<std::string>{"销售"});
    }
}

TEST(Rounds, AbsentMembers) {
    Initiative initiative = intake();
    initiative.absent(Kind::market);
    EXPECT_EQ(initiative.step(Kind::market)->status, Status::absent);
    EXPECT_EQ(initiative.step(Kind::market)->result, "还没有市场成员。");
    // Only a review may be absent. Plan and build are needed for the work to continue, so a
    // missing member fails them and leaves something to retry.
    initiative.absent(Kind::plan);
    EXPECT_EQ(initiative.step(Kind::plan)->status, Status::failed);
    EXPECT_EQ(initiative.step(Kind::plan)->result, "还没有产品成员。");
    initiative.absent(Kind::build);
    EXPECT_EQ(initiative.step(Kind::build)->status, Status::failed);

    Initiative phased = intake();
    // Once a phase plan exists, even an empty one, a missing member fails the market step too,
    // where it was marked absent above.
    phased.phase = PhasePlan{};
    phased.steps.push_back(freshStep(Work::package(0)));
    phased.absent(Work::package(0));
    EXPECT_EQ(phased.step(Work::package(0))->status, Status::failed);
    EXPECT_EQ(phased.step(Work::package(0))->result, "还没有指定员工成员。");
    phased.absent(Kind::market);
    EXPECT_EQ(phased.step(Kind::market)->status, Status::failed);
}

TEST(Rounds, LostRunsAndQuestions) {
    Initiative initiative = intake();
    initiative.started(Kind::research, member, uuid(1));
    initiative.started(Kind::plan, member, uuid(2));
    initiative.asked(uuid(2), uuid(60));
    initiative.started(Kind::tech, member, uuid(3));
    // The arguments list the runs and questions still alive. Run 1 is kept; question 60 and run 3
    // are not listed, so the asking plan and the running tech step both fail.
    initiative.lost({uuid(1)}, {});
    EXPECT_EQ(initiative.step(Kind::research)->status, Status::running);  // still queued
    EXPECT_EQ(initiative.step(Kind::plan)->status, Status::failed);
    EXPECT_EQ(initiative.step(Kind::tech)->result, "没有完成。可以重试。");
}

TEST(Rounds, Retry) {
    Initiative initiative = deciding();
    initiative.absent(Kind::supply);
    EXPECT_EQ(initiative.stage, Stage::deciding);
    // The member is set to show the difference below: the retried step becomes completely fresh,
    // while a dependent step loses its result but keeps its member.
    stepOf(initiative, Kind::cost).member = "F1";
    initiative.retry(Kind::supply);
    EXPECT_EQ(initiative.stage, Stage::preparing);
    EXPECT_EQ(*initiative.step(Kind::supply), freshStep(Kind::supply));
    EXPECT_EQ(initiative.step(Kind::cost)->status, Status::waiting);
    EXPECT_EQ(initiative.step(Kind::cost)->result, "");
    EXPECT_EQ(initiative.step(Kind::cost)->member, "F1");
    EXPECT_EQ(initiative.step(Kind::proposal)->status, Status::waiting);
    EXPECT_EQ(initiative.ready(), Works{Kind::supply});

    // Retrying applies to failed and absent steps. In these states it must do nothing, or a
    // running step would lose its run and a done one its result.
    for (const Status status : {Status::waiting, Status::running, Status::done}) {
        Initiative unchanged = deciding();
        setStatus(unchanged, {Kind::tech}, status, "x");
        const Initiative before = unchanged;
        unchanged.retry(Kind::tech);
        EXPECT_EQ(unchanged, before);
    }

    Initiative running = deciding();
    running.stage = Stage::running;
    setStatus(running, {Kind::build}, Status::failed, "x");
    // Acceptance judged the state before the retry, so it has to be reset together with the build
    // step.
    setStatus(running, {Kind::acceptance}, Status::done, "y");
    running.retry(Kind::build);
    EXPECT_EQ(*running.step(Kind::build), freshStep(Kind::build));
    EXPECT_EQ(*running.step(Kind::acceptance), freshStep(Kind::acceptance));
}

TEST(Rounds, ReviewIDIsTheFirstDoneAcceptanceRun) {
    Initiative initiative = deciding();
    EXPECT_FALSE(initiative.reviewID());
    // The first acceptance step is not done yet, so the second one supplies the id. Once the first
    // is done it takes precedence, even without a run to report.
    initiative.steps.push_back(freshStep(Kind::acceptance));
    initiative.steps.back().status = Status::done;
    initiative.steps.back().run = uuid(2);
    EXPECT_EQ(initiative.reviewID(), uuid(2));
    stepOf(initiative, Kind::acceptance).status = Status::done;
    EXPECT_FALSE(initiative.reviewID());  // the first done one has no run
}

// A running initiative in a trial round whose execution steps are all done.
Initiative trialRound() {
    Initiative initiative = deciding();
    initiative.stage = Stage::running;
    initiative.trial = ProjectTrial{};
    initiative.steps.push_back(freshStep(Kind::purchaseCheck));
    for (Initiative::Step& step : initiative.steps) {
        // Status and result both differ from a fresh step, so the tests below can recognise redone
        // steps by comparing each with a fresh one.
        step.status = Status::done;
        step.result = "完成";
    }
    // Acceptance is put back after the loop and then started, so run 9 is the one open report of
    // the round.
    stepOf(initiative, Kind::acceptance).status = Status::waiting;
    initiative.started(Kind::acceptance, member, uuid(9));
    return initiative;
}

TEST(Rounds, ReworkTable) {
    struct Case {
        std::string line;
        // Listed in the order of the initiative's steps, not in the order of redoing;
        // purchaseCheck comes last because trialRound appends it. Reworking a step also redoes the
        // later rounds: build resets the whole execution, leads just itself and acceptance.
        // Operations and purchaseCheck share a round, so neither redoes the other.
        Works redone;
    } const cases[] = {
        {"【返工】build 缺少测试", {Kind::build, Kind::content, Kind::leads, Kind::operations, Kind::acceptance,
                                     Kind::purchaseCheck}},
        {"【返工】\u3000operations 部署脚本失败", {Kind::content, Kind::leads, Kind::operations, Kind::acceptance}},
        {"【返工】purchaseCheck 复核漏项", {Kind::content, Kind::leads, Kind::acceptance, Kind::purchaseCheck}},
        {"【返工】content 文案要改", {Kind::content, Kind::leads, Kind::acceptance}},
        {"【返工】leads 补线索", {Kind::leads, Kind::acceptance}},
        // Not a rework: finished normally.
        {"【返工】build 缺少测试\n补充一行", {}},
        {"【返工】build", {}},
        {"【返工】acceptance 再看", {}},
        {"【返工】tech 再评估", {}},  // not an execution work
        {"【返工】 建造 再做", {}},
        {"【返工】task1 再做", {}},
    };
    for (const Case& c : cases) {
        Initiative initiative = trialRound();
        // The rework line is the last one that is not blank, so the trailing newlines do no harm.
        // A further line of text after it, a missing reason or an unknown work turns the report
        // into an ordinary finish.
        const std::string report = "验收意见\n" + c.line + "\n\n";
        initiative.finished(uuid(9), report);
        std::vector<Work> fresh;
        for (const Initiative::Step& step : initiative.steps)
            if (step == freshStep(step.work)) fresh.push_back(step.work);
        EXPECT_EQ(fresh, c.redone) << c.line;
        if (c.redone.empty()) {
            EXPECT_EQ(initiative.step(Kind::acceptance)->status, Status::done) << c.line;
            EXPECT_EQ(initiative.step(Kind::acceptance)->result, report);
            EXPECT_FALSE(initiative.correction);
        } else {
            EXPECT_EQ(initiative.correction, c.line) << c.line;
            // The acceptance step is reset for the next review, so its report, run and member are
            // saved here first.
            EXPECT_EQ(initiative.correctionReview->result, report);
            EXPECT_EQ(initiative.correctionReview->status, Status::done);
            EXPECT_EQ(initiative.correctionReview->run, uuid(9));
            EXPECT_EQ(initiative.correctionReview->member, "R1");
        }
    }
    Initiative failedBuild = trialRound();
    // The named work must have been completed: a failed build is not sent back by a rework line.
    setStatus(failedBuild, {Kind::build}, Status::failed);
    failedBuild.finished(uuid(9), "【返工】build 缺少测试");
    EXPECT_FALSE(failedBuild.correction);

    Initiative corrected = trialRound();
    // With new evidence on record, the same report no longer starts a correction.
    corrected.evidence = "截图";
    corrected.finished(uuid(9), "【返工】build 缺少测试");
    EXPECT_FALSE(corrected.correction);

    Initiative rework = trialRound();
    rework.finished(uuid(9), "【返工】build 缺少测试");
    EXPECT_EQ(rework.ready(), Works{Kind::build});
}

TEST(Rounds, PackageReworkRedoesLaterPriorities) {
    Initiative initiative = trialRound();
    PhasePlan plan;
    // By index the priorities are P1, P0, P1, P2, P2. Names in a report count from one, so task1
    // is index 0.
    plan.jobs = {{"P1", "A", "a", "m", true}, {"P0", "B", "b", "m", false}, {"P1", "C", "c", "m", false},
                 {"P2", "D", "d", "m", false}, {"P2", "E", "e", "m", true}};
    initiative.phase = plan;
    for (std::uint64_t i = 0; i < plan.jobs.size(); ++i) {
        initiative.steps.push_back(freshStep(Work::package(i)));
        initiative.steps.back().status = Status::done;
    }
    initiative.finished(uuid(9), "【返工】task1 接口不对");
    std::vector<Work> fresh;
    for (const Initiative::Step& step : initiative.steps)
        if (step == freshStep(step.work)) fresh.push_back(step.work);
    // Index 0 itself and both P2 jobs are redone along with acceptance. The earlier P0 job and
    // index 2, which has the same priority, keep their results.
    EXPECT_EQ(fresh, (Works{Kind::acceptance, Work::package(0), Work::package(3), Work::package(4)}));
}

}  // namespace
}  // namespace brivel
