/*
 * Checks how an initiative moves between stages when its user approves, revises, drops or
 * completes it. The cases take the deciding() fixture, overwrite its stage or step results
 * directly, then call the decision and look at the outcome. A refused approval or revision must
 * leave the whole object equal to a copy taken beforehand, while refused completion is checked
 * through the stage alone. The completion cases share a helper that builds a trial whose outcome
 * hinges on the acceptance text.
 */
#include <gtest/gtest.h>

#include "Initiatives/InitiativeSupport.hpp"

namespace brivel {
namespace {

using namespace testing;

TEST(StageDecisions, ApproveNeedsABuildDecisionWithoutGaps) {
    Initiative ready = deciding();
    ASSERT_TRUE(ready.strategy().allowsBuild()) << ready.strategy().gaps.front();
    ready.approve(Date{50});
    EXPECT_EQ(ready.stage, Stage::running);
    EXPECT_EQ(ready.approved, Date{50});

    Initiative gap = deciding();
    // The judgement is 开发 (build), yet pricing still contains 待定 (undecided), so the stage being
    // right is not enough for approval.
    stepOf(gap, Kind::proposal).result = "【判断】开发 | 理由\n【市场】a | b | c\n【定价】a | b | c | 待定\n【宣发】a | b | c | d";
    const Initiative before = gap;
    gap.approve(Date{50});
    EXPECT_EQ(gap, before);

    // Both calls run on one object, so a single comparison proves that neither approve nor revise
    // has any effect in these two stages.
    for (const Stage stage : {Stage::preparing, Stage::running}) {
        Initiative other = deciding();
        other.stage = stage;
        const Initiative unchanged = other;
        other.approve(Date{50});
        other.revise("改");
        EXPECT_EQ(other, unchanged);
    }
}

TEST(StageDecisions, ReviseResetsTheReviewsAfterResearch) {
    Initiative initiative = deciding();
    stepOf(initiative, Kind::tech).member = "R1";
    stepOf(initiative, Kind::tech).run = uuid(3);
    initiative.revise("再想想定价");
    EXPECT_EQ(initiative.note, "再想想定价");
    EXPECT_EQ(initiative.stage, Stage::preparing);
    // Research keeps its status and result, while tech keeps its member but loses its run. Plan is
    // therefore the one work ready next.
    EXPECT_EQ(initiative.step(Kind::research)->status, Status::done);
    EXPECT_EQ(initiative.step(Kind::research)->result, completeResearch);
    EXPECT_EQ(initiative.step(Kind::tech)->member, "R1");
    EXPECT_FALSE(initiative.step(Kind::tech)->run);
    EXPECT_EQ(initiative.step(Kind::proposal)->result, "");
    EXPECT_EQ(initiative.ready(), std::vector<Work>{Kind::plan});
}

TEST(StageDecisions, StageTable) {
    struct Case {
        Stage from;
        Stage afterDrop;
    } const cases[] = {
        {Stage::preparing, Stage::dropped}, {Stage::deciding, Stage::dropped}, {Stage::running, Stage::dropped},
        {Stage::parked, Stage::dropped},    {Stage::release, Stage::dropped},  {Stage::done, Stage::done},
        {Stage::dropped, Stage::dropped},
    };
    for (const Case& c : cases) {
        Initiative initiative = deciding();
        initiative.stage = c.from;
        // Must be read before drop() changes the stage. Preparing yields no ready work here,
        // although it yields plan after a revision, so the stage alone does not decide this.
        EXPECT_EQ(!initiative.ready().empty(), c.from == Stage::running);
        initiative.drop();
        EXPECT_EQ(initiative.stage, c.afterDrop);
    }
}

Initiative completedTrial(const std::string& acceptance) {
    Initiative initiative = deciding();
    initiative.stage = Stage::running;
    initiative.trial = ProjectTrial{};
    setStatus(initiative, {Kind::build, Kind::content, Kind::leads, Kind::operations}, Status::done, "好");
    setStatus(initiative, {Kind::acceptance}, Status::done, acceptance);
    return initiative;
}

TEST(StageDecisions, CanComplete) {
    // Without a trial, a done acceptance suffices even though build failed and the acceptance text
    // is not a pass.
    Initiative plain = deciding();
    plain.stage = Stage::running;
    setStatus(plain, {Kind::acceptance}, Status::done);
    setStatus(plain, {Kind::build}, Status::failed);
    EXPECT_TRUE(plain.canComplete());

    struct Case {
        std::string acceptance;
        bool complete;
    } const cases[] = {
        {"总结\n【验收】通过 \u3000\t\n\n", true},
        {"【验收】通过。", false},
        {"【验收】待核验", false},
        {"【验收】通过 但还要复测", false},
        {"", false},
    };
    // Whitespace after 通过 is tolerated, including the ideographic space U+3000, but a full stop or
    // further words on that line prevent completion.
    for (const Case& c : cases) EXPECT_EQ(completedTrial(c.acceptance).canComplete(), c.complete) << c.acceptance;
    Initiative waiting = completedTrial("【验收】通过");
    setStatus(waiting, {Kind::content}, Status::waiting);
    EXPECT_FALSE(waiting.canComplete());
}

TEST(StageDecisions, CompleteWaitsForTheRemainingPhaseAndTheRunningStage) {
    Initiative initiative = completedTrial("【验收】通过");
    // A passed trial is still held open by a remaining phase. Clearing the phase is not enough
    // either while the stage is release, so only the third call reaches done.
    initiative.remainingPhase = PhasePlan{};
    initiative.complete();
    EXPECT_EQ(initiative.stage, Stage::running);
    initiative.remainingPhase.reset();
    initiative.stage = Stage::release;
    initiative.complete();
    EXPECT_EQ(initiative.stage, Stage::release);
    initiative.stage = Stage::running;
    initiative.complete();
    EXPECT_EQ(initiative.stage, Stage::done);
}

}  // namespace
}  // namespace brivel
