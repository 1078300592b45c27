// Choosing the member of a step, submitting its order, and applying the run's end to it.

#include <gtest/gtest.h>

#include "InitiativeTeam.hpp"

namespace brivel::testing {
namespace {

class RunningStepsTest : public InitiativeTeamTest {
protected:
    std::optional<std::string> memberFor(const Work& work, const Initiative* initiative = nullptr,
                                         std::optional<std::string> ownerID = std::nullopt) const {
        const auto member = team.projectMember(work, initiative, ownerID);
        return member ? std::optional<std::string>(member->rawValue) : std::nullopt;
    }
    void add(const Role& role, std::int64_t position, std::optional<std::string> leadID = std::nullopt) {
        RoleState state = seated(position, workspacePath);
        state.lead = std::move(leadID);
        team.roles.emplace(role, state);
    }
    void busy(const Role& role) { team.roles.at(role).current = brivel::Run{uuid(900 + static_cast<int>(role.index)), Assignment{}}; }
};

TEST_F(RunningStepsTest, TheGeneralRuleRanksWriteAccessForTechAndBuildOnly) {
    const Role second{"W2", "研发-小赵", "负责后端", {"后端"}, 10, std::nullopt};
    const Role buyer2{"G2", "采购-小马", "负责采购", {"询价"}, 11, std::nullopt};
    add(second, 10);
    add(buyer2, 11);
    busy(developer);  // busy with write access (1) beats idle without it (2)
    EXPECT_EQ(memberFor(Kind::tech), "W");
    EXPECT_EQ(memberFor(Kind::build), "W");
    busy(buyer);  // without write access a busy member loses to an idle one
    EXPECT_EQ(memberFor(Kind::supply), "G2");

    // A member with a lead is never picked by duty; a cached or folder-less one never at all.
    team.roles.at(second).lead = "P";
    team.roles.at(developer).cached = true;
    EXPECT_EQ(memberFor(Kind::tech), std::nullopt);
    team.roles.at(developer).cached = false;
    team.roles.at(developer).directory.reset();
    EXPECT_EQ(memberFor(Kind::build), std::nullopt);
    // A package work without a job asks for the duty 指定员工, which nobody has.
    EXPECT_EQ(memberFor(Work::package(0)), std::nullopt);
}

TEST_F(RunningStepsTest, ProductWorkGoesToTheOwnerOnlyAndTrialBuildToItsLead) {
    Initiative initiative = intake();
    initiative.ownerID = "W";  // not a product member: nobody, although 小周 exists
    EXPECT_EQ(memberFor(Kind::research, &initiative), std::nullopt);
    initiative.ownerID.reset();
    EXPECT_EQ(memberFor(Kind::research, &initiative), "P");
    EXPECT_EQ(memberFor(Kind::research, &initiative, "M"), std::nullopt);

    initiative.trial = ProjectTrial{delivery, workspacePath, "W", {"W"}, Date{0}, "x"};
    EXPECT_EQ(memberFor(Kind::build, &initiative), "W");
    team.roles.at(developer).lead = "P";  // a lead with a lead of its own
    EXPECT_EQ(memberFor(Kind::build, &initiative), std::nullopt);
    team.roles.at(developer).lead.reset();
    initiative.trial->lead = "M";  // not R&D
    EXPECT_EQ(memberFor(Kind::build, &initiative), std::nullopt);
}

TEST_F(RunningStepsTest, OperationsPrefersTheBuildMembersOwnOperator) {
    const Role other{"O2", "运维-小林", "负责机房", {"机房"}, 12, std::nullopt};
    add(other, 12, "W");
    EXPECT_EQ(memberFor(Kind::operations), "O2");  // the second candidate reports to the builder
    team.roles.at(developer).directory.reset();
    EXPECT_EQ(memberFor(Kind::operations), std::nullopt);  // no build member at all
}

TEST_F(RunningStepsTest, BeginSubmitsHandsOnAndMarksTheStep) {
    Initiative initiative = deciding();
    initiative.stage = Stage::running;
    stepOf(initiative, Kind::proposal).member = "P";
    stepOf(initiative, Kind::proposal).run = uuid(1);
    const auto started = team.begin(Kind::build, initiative, developer);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].assignment.instruction, initiative.instruction(Kind::build));
    EXPECT_EQ(started[0].assignment.context, initiative.background(Kind::build));
    EXPECT_EQ(team.events.back().by, "P");
    EXPECT_EQ(team.events.back().parent, uuid(1));
    EXPECT_EQ(stepOf(initiative, Kind::build).status, Status::running);
    EXPECT_EQ(stepOf(initiative, Kind::build).run, started[0].id);

    // Busy now: the next order queues, the step runs with the queued run, nothing starts.
    const auto queued = team.begin(Kind::operations, initiative, developer);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(stepOf(initiative, Kind::operations).status, Status::running);
    EXPECT_EQ(stepOf(initiative, Kind::operations).run, team.roles.at(developer).pending.back().id);
    EXPECT_EQ(team.latestRun("W"), team.roles.at(developer).pending.back().id);

    // The same member as the proposal's author: no hand-over.
    stepOf(initiative, Kind::proposal).member = "M";
    team.begin(Kind::content, initiative, marketer);
    EXPECT_FALSE(team.events.back().by);
    EXPECT_FALSE(team.events.back().parent);

    // A refused order fails the step with the member's name.
    team.roles.at(seller).cached = true;
    EXPECT_TRUE(team.begin(Kind::leads, initiative, seller).empty());
    EXPECT_EQ(stepOf(initiative, Kind::leads).status, Status::failed);
    EXPECT_EQ(stepOf(initiative, Kind::leads).result, "销售-小孙 暂时不能接任务，请检查项目目录。");
}

TEST_F(RunningStepsTest, SettleAsksOnTheMembersLastMatchingQuestionElseFinishes) {
    Initiative initiative = intake();
    std::vector<Initiative> list;
    const auto started = team.begin(Kind::research, initiative, owner);
    ASSERT_EQ(started.size(), 1u);
    list.push_back(initiative);
    const brivel::Run run = started[0];
    team.finish(run, "调研中\n\n```brivel-ask\n问题：要不要联网？\n选项：要\n选项：不要\n```", {});
    ASSERT_EQ(team.decisions.size(), 1u);
    team.decisions.push_back(team.decisions.back());
    team.decisions.back().id = uuid(55);
    EXPECT_EQ(team.settle(run, list), std::nullopt);
    EXPECT_EQ(list[0].steps[0].status, Status::asking);
    EXPECT_EQ(list[0].steps[0].question, uuid(55));

    // Lost question: refresh fails the step.
    for (Decision& decision : team.decisions) decision.status = Decision::Status::dismissed;
    team.refresh(list);
    EXPECT_EQ(list[0].steps[0].status, Status::failed);

    // Another member's question does not match: the report finishes the step.
    Initiative second = intake("另一个目标：做一个记账工具");
    const auto again = team.begin(Kind::research, second, owner);
    std::vector<Initiative> others{second};
    team.finish(again[0], completeResearch, {});
    team.decisions.push_back(Decision{uuid(56), "M", "市场-小李", workspacePath, "要不要联网？", {}, Date{0},
                                      Decision::Status::open, std::nullopt});
    EXPECT_EQ(team.settle(again[0], others), second.id);
    EXPECT_EQ(others[0].steps[0].status, Status::done);
    EXPECT_EQ(team.settle(again[0], others), std::nullopt);  // no running step any more
}

}  // namespace
}  // namespace brivel::testing
