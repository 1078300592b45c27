// The next-phase table of a reviewer's report, and approving the plan read from it.

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "InitiativeTeam.hpp"

namespace brivel::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Wraps a table in a summary line before the heading and a plain line after the body, so a reader
// has to skip the first and stop at the second.
std::string table(const std::string& heading, const std::string& separator, const std::string& body) {
    return "总结\n" + heading + "\n| 优先级 | 负责人 | 任务 |\n" + separator + "\n" + body + "\n结束";
}

// Each case gives the whole report text and the rows expected from it. No value means the text
// holds no usable table. A repeated row is not merged into one: it makes the whole table unusable,
// whether the copies are adjacent or apart.
TEST(PhasePlanRowsTest, TheTableGrammar) {
    const std::string sep = "|---|---|---|";
    const std::string body = "| P0 | 小王 | 补上登录 |\n| P1 | **运维-小欧** | 写部署脚本 |";
    const Rows rows{{"P0", "小王", "补上登录"}, {"P1", "运维-小欧", "写部署脚本"}};
    struct Case {
        std::string name;
        std::string text;
        std::optional<Rows> expected;
    };
    // The longest task accepted is 500 characters, and one more refuses the row.
    const std::string task500(500, 'x');
    const std::string task501(501, 'x');
    // A long table: its rows keep their order, and a row repeated far below its first is found.
    std::string longBody;
    Rows longRows;
    // Persons cycle through seven names while the task number keeps growing, so no two rows are
    // equal. Row 0 is 成员0 with 任务0, the row that a later case appends again after the other 1999.
    for (int n = 0; n < 2000; ++n) {
        const std::string person = "成员" + std::to_string(n % 7);
        const std::string task = "任务" + std::to_string(n);
        // The line feed goes before each row but the first, because an empty line would end the
        // table body.
        longBody += (n == 0 ? "" : "\n") + std::string("| P2 | ") + person + " | " + task + " |";
        longRows.push_back({"P2", person, task});
    }
    const std::vector<Case> cases{
        {"level three heading", table("### 下一轮安排", sep, body), rows},
        {"bold header", "# 下一阶段\n| **优先级** | **负责人** | **任务** |\n|:--|--:|:-:|\n| P0 | 小王 | 补上登录 |",
         Rows{{"P0", "小王", "补上登录"}}},
        {"other heading", table("## 总结", sep, body), std::nullopt},
        {"before any heading", "| 优先级 | 负责人 | 任务 |\n" + sep + "\n| P0 | 小王 | 补上登录 |", std::nullopt},
        {"in a fence", "# 下一阶段\n```\n| 优先级 | 负责人 | 任务 |\n" + sep + "\n| P0 | 小王 | x |\n```", std::nullopt},
        {"equals separator", table("# 下一阶段", "|===|===|===|", body), std::nullopt},
        {"colon-only separator", table("# 下一阶段", "|:|---|---|", body), std::nullopt},
        {"P3", table("# 下一阶段", sep, "| P3 | 小王 | x |"), std::nullopt},
        {"lower-case p1", table("# 下一阶段", sep, "| p1 | 小王 | x |"), std::nullopt},
        {"empty person", table("# 下一阶段", sep, "| P1 |  | x |"), std::nullopt},
        {"task of 500", table("# 下一阶段", sep, "| P1 | 小王 | " + task500 + " |"), Rows{{"P1", "小王", task500}}},
        {"task of 501", table("# 下一阶段", sep, "| P1 | 小王 | " + task501 + " |"), std::nullopt},
        {"repeated row", table("# 下一阶段", sep, "| P1 | 小王 | x |\n| P1 | 小王 | x |"), std::nullopt},
        {"rows differing in the task", table("# 下一阶段", sep, "| P1 | 小王 | x |\n| P1 | 小王 | y |"),
         Rows{{"P1", "小王", "x"}, {"P1", "小王", "y"}}},
        {"long table", table("# 下一阶段", sep, longBody), longRows},
        {"long table repeating its first row", table("# 下一阶段", sep, longBody + "\n| P2 | 成员0 | 任务0 |"),
         std::nullopt},
        {"empty line ends the body", table("# 下一阶段", sep, "| P0 | 小王 | x |\n\n| P1 | 小王 | y |"),
         Rows{{"P0", "小王", "x"}}},
        {"a row three times, apart", table("# 下一阶段", sep, "| P1 | 小王 | x |\n| P0 | 小王 | x |\n| P1 | 小王 | x |\n| P2 | 小王 | x |\n| P1 | 小王 | x |"),
         std::nullopt},
        {"a repeated row, then a bad one", table("# 下一阶段", sep, "| P1 | 小王 | x |\n| P1 | 小王 | x |\n| P3 | 小王 | x |"),
         std::nullopt},
        {"rows differing in the person", table("# 下一阶段", sep, "| P1 | 小王 | x |\n| P1 | 小李 | x |\n| P1 | 小王 | y |"),
         Rows{{"P1", "小王", "x"}, {"P1", "小李", "x"}, {"P1", "小王", "y"}}},
        {"header second to last", "# 下一阶段\n| 优先级 | 负责人 | 任务 |\n" + sep, std::nullopt},
        {"separator ends the text with a line feed", "# 下一阶段\n| 优先级 | 负责人 | 任务 |\n" + sep + "\n", std::nullopt},
        {"a heading where the separator belongs", "# 下一阶段\n| 优先级 | 负责人 | 任务 |\n# 下一轮\n| 优先级 | 负责人 | 任务 |\n" + sep + "\n| P0 | 小王 | x |",
         std::nullopt},
        {"no body", "# 下一阶段\n| 优先级 | 负责人 | 任务 |\n" + sep + "\n结束", std::nullopt},
        {"carriage returns", "# 下一阶段\r\n| 优先级 | 负责人 | 任务 |\r\n" + sep + "\r\n| P0 | 小王 | x |\r\n",
         Rows{{"P0", "小王", "x"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PhasePlan::rows(c.text), c.expected) << c.name;
}

TEST(PhasePlanRowsTest, Recommendation) {
    PhasePlan plan;
    // No P0 among the jobs, so the sentence counts both of them as later suggestions.
    plan.jobs = {{"P1", "a", "x", "A", false}, {"P2", "b", "y", "B", false}};
    EXPECT_EQ(plan.recommendation(), "这 2 项均为后续建议。建议先收尾，条件具备后再安排。");
    // Now one job of three is P0, and the sentence speaks of the other 3 - 1 = 2.
    plan.jobs.push_back({"P0", "c", "z", "C", false});
    EXPECT_EQ(plan.recommendation(), "有 1 项 P0 建议，请先核对已有成果，只补缺口。通过验收后再安排其余 2 项。");
    // With nothing besides the P0 job, the part about the remaining jobs is left out.
    plan.jobs = {{"P0", "c", "z", "C", false}};
    EXPECT_EQ(plan.recommendation(), "有 1 项 P0 建议，请先核对已有成果，只补缺口。");
}

class PhasePlanTest : public InitiativeTeamTest {
protected:
    Initiative initiative = deciding();

    // An accepted, idle trial round whose acceptance report by 小周 carries `reply`.
    void accept(const std::string& reply) {
        // The reviewer, the owner and the author of the report are the same member P.
        initiative.ownerID = "P";
        initiative.startTrial(ProjectTrial{delivery, workspacePath, "W", {"W", "O"}, Date{0}, "x"});
        for (const Work work : initiative.execution()) setStatus(initiative, {work}, Status::done, "完成");
        // Set after the loop, which gives the works it covers a plain result. The run id 40
        // appears here, in the group event and in the run record, and links the three.
        stepOf(initiative, Kind::acceptance).result = reply + "\n【验收】通过";
        stepOf(initiative, Kind::acceptance).run = uuid(40);
        stepOf(initiative, Kind::acceptance).member = "P";
        report(uuid(40), reply, Date::now());
    }
    // Adds what a finished run leaves behind: a report event by the owner and a run record for the
    // same id. The record's folder is the workspace folder, where SetUp seats the members.
    void report(const UUID& run, const std::string& text, Date finished) {
        GroupEvent event;
        event.kind = GroupEvent::Kind::report(owner, text);
        event.run = run;
        team.events.push_back(event);
        RunRecord record;
        record.id = run;
        record.employeeID = "P";
        record.directory = workspacePath;
        record.finished = finished;
        team.runs.push_back(record);
    }
};

// Two P0 jobs and three P1 jobs. Four persons are given by short name and the last by full name,
// so 小王 and 研发-小王 both lead to the same member.
const std::string fiveJobs =
    "## 下一阶段\n| 优先级 | 负责人 | 任务 |\n|---|---|---|\n| P0 | 小王 | 登录 |\n| P0 | 小欧 | 部署 |\n"
    "| P1 | 小李 | 海报 |\n| P1 | 小孙 | 报价 |\n| P1 | 研发-小王 | 测试 |";

TEST_F(PhasePlanTest, AnUrgentOnlyApprovalHoldsTheRestBack) {
    accept(fiveJobs);
    const auto plan = team.nextPhase(initiative);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->jobs.size(), 5u);
    // 小王 is the trial's lead and has write access from SetUp.
    EXPECT_TRUE(plan->jobs[0].writes);
    EXPECT_FALSE(plan->jobs[2].writes);  // Codex, but neither the lead nor the operations member
    EXPECT_EQ(plan->jobs[4].person, "研发-小王");

    // The last argument asks for the urgent jobs alone. Of the five, the two P0 jobs form the
    // approved phase and the three P1 jobs wait in remainingPhase.
    const Initiative approved = team.approvedPhase(*plan, initiative, true);
    EXPECT_EQ(approved.phase->jobs, plan->urgent());
    ASSERT_TRUE(approved.remainingPhase);
    EXPECT_EQ(approved.remainingPhase->jobs.size(), 3u);
    // Approval appends one package step for each of the two approved jobs, then a new acceptance
    // step that closes the round.
    const std::vector<Initiative::Step> tail(approved.steps.end() - 3, approved.steps.end());
    EXPECT_EQ(tail[0].work, Work::package(0));
    EXPECT_EQ(tail[1].work, Work::package(1));
    EXPECT_EQ(tail[2].work, Work(Kind::acceptance));
    EXPECT_EQ(approved.trial->writers, (std::set<std::string>{"O", "W"}));
    // accept() started the trial with the objective x, so this shows that approval replaces it.
    EXPECT_EQ(approved.trial->objective, "仅执行本轮明确派发的任务。已有成果先复核，避免重复开发。");
    EXPECT_EQ(approved.stage, Stage::running);
}

TEST_F(PhasePlanTest, ANewerReportWithoutATableMarksAnUpdateAndStalesTheOldPlan) {
    accept(fiveJobs);
    const auto before = team.nextPhase(initiative);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->hasUpdate);
    // A later run by the same reviewer, with no table in its text. The earlier table is still
    // offered, but marked as having an update.
    report(uuid(41), "继续核对 " + initiative.title() + " 的登录", Date::now());
    const auto after = team.nextPhase(initiative);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->hasUpdate);
    try {
        // The plan read before the second report is refused, even though a plan can still be read
        // now. Callers have to approve the one nextPhase returns last.
        team.approvedPhase(*before, initiative, false);
        ADD_FAILURE();
    } catch (const ClientError& error) {
        EXPECT_STREQ(error.what(), "分工或项目状态已变化，请重新核对。");
    }
    // Dismissing goes by the plan's source, after which nothing is offered.
    initiative.dismissPhase(after->source);
    EXPECT_FALSE(team.nextPhase(initiative));
}

TEST_F(PhasePlanTest, PersonsMustNameExactlyOneMemberInTheReviewersFolder) {
    // Shares the short name 小王 with the developer, so the name in the table fits two members.
    const Role twin{"W3", "运营-小王", "负责运营", {"运营"}, 20, std::nullopt};
    team.roles.emplace(twin, seated(20, workspacePath));
    accept(fiveJobs);
    EXPECT_FALSE(team.nextPhase(initiative));  // 小王 is two members now
    // With the twin gone the names are unique again, so the next check can fail just for the
    // folder.
    team.roles.erase(twin);
    // 小孙 has a P1 job in the table. One person outside the reviewer's folder is enough to withhold
    // the whole plan, not just that job.
    team.roles.at(seller).directory = workspacePath + "/app";
    EXPECT_FALSE(team.nextPhase(initiative));
}

TEST_F(PhasePlanTest, UrgentOnlyWithoutP0IsRefused) {
    // A single P2 job makes a valid plan, so nextPhase succeeds and the refusal comes from the
    // approval.
    accept("## 下一轮\n| 优先级 | 负责人 | 任务 |\n|---|---|---|\n| P2 | 小李 | 海报 |");
    const auto plan = team.nextPhase(initiative);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->recommendation(), "这 1 项均为后续建议。建议先收尾，条件具备后再安排。");
    try {
        // Asking for urgent jobs alone leaves nothing to hand out here, and that is an error
        // rather than an empty phase.
        team.approvedPhase(*plan, initiative, true);
        ADD_FAILURE();
    } catch (const ClientError& error) {
        EXPECT_STREQ(error.what(), "员工或目录权限已变化，请核对后再派发。");
    }
}

}  // namespace
}  // namespace brivel::testing
