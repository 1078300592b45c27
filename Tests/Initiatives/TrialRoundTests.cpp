// Trial rounds: their folder checks, the access each run gets, and starting or repeating a round.

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "InitiativeTeam.hpp"

namespace brivel::testing {
namespace {

// Expected for every rejected folder below, whatever the reason, so a failure has to be told apart
// by the directory printed with it.
const std::string folderRefusal = "请选择研发工作区内独立的项目子目录，不能使用隐藏目录或符号链接。";

using TrialRoundTest = InitiativeTeamTest;

TEST_F(TrialRoundTest, TheDeliveryFolderMustBeAPlainSubfolderOfTheWorkspace) {
    const std::string& w = workspacePath;
    std::filesystem::create_directories(w + "/app/.build/out");
    std::filesystem::create_directories(w + "/.cache/app");
    std::filesystem::create_directories(w + "/app/release-2.0");
    // A sibling whose path begins with the workspace's own text, such as /ws and /wsc/x. It
    // catches a check that compares string prefixes without regard to the path separator.
    std::filesystem::create_directories(w + "c/x");
    std::filesystem::create_directory_symlink(w + "/app", w + "/linked");
    // An empty string from refusal() stands for an accepted folder; otherwise it is the message of
    // the error raised.
    const auto check = [&](const std::string& directory, const std::string& workspace) {
        return refusal([&] { ProjectTrial{directory, workspace, "W", {}, Date{0}, ""}.validate(); });
    };
    EXPECT_EQ(check(w + "/app/release-2.0", w), "");
    EXPECT_EQ(check(w + "/app", w), "");
    // Covers the workspace itself, the sibling, hidden folders at either depth, a trailing slash,
    // dot segments, a link and a missing folder. The link leads to /app, which is accepted under
    // its own path, so it is the link that gets refused. The dot inside release-2.0 does not make
    // a folder hidden.
    for (const std::string& directory : {w, w + "/", w + "c/x", w + "/app/.build/out", w + "/.cache/app", w + "/app/",
                                         w + "/app/./release-2.0", w + "/app/release-2.0/..", w + "/linked",
                                         w + "/missing"})
        EXPECT_EQ(check(directory, w), folderRefusal) << directory;
    // This folder lies outside the workspace directory, so it needs its own removal.
    std::filesystem::remove_all(w + "c");
}

TEST_F(TrialRoundTest, AccessFollowsTheWorkTheEngineAndTheWriters) {
    // W leads the trial and both W and O are writers, while M is neither. The expectations below
    // rely on these three positions.
    const ProjectTrial trial{delivery, workspacePath, "W", {"W", "O"}, Date{0}, "x"};
    using Right = ProjectTrial::Right;
    const auto access = [&](const std::string& member, Engine engine, const Work& work, bool delegated) {
        return trial.access(member, engine, workspacePath, work.trialRight(), delegated);
    };
    constexpr auto write = EmployeeAccess::workspaceWrite;
    constexpr auto read = EmployeeAccess::readOnly;
    // Write access needs the codex engine, a listed writer and a work whose right allows it. For
    // build, the lead W has it directly, but O gets it only when the run is delegated. Operations
    // grants it to O without delegation, and a package stays read-only even when delegated.
    EXPECT_EQ(access("W", Engine::codex, Kind::build, false), write);
    EXPECT_EQ(access("W", Engine::claude, Kind::build, false), read);
    EXPECT_EQ(access("O", Engine::codex, Kind::build, false), read);
    EXPECT_EQ(access("O", Engine::codex, Kind::build, true), write);
    EXPECT_EQ(access("O", Engine::codex, Kind::operations, false), write);
    EXPECT_EQ(access("O", Engine::codex, Work::package(0), true), read);
    EXPECT_EQ(access("M", Engine::codex, Kind::operations, false), read);
    for (const Work work : {Kind::acceptance, Kind::content, Kind::leads})
        EXPECT_EQ(access("W", Engine::codex, work, false), read);
    // A changed workspace is refused with an error instead of being lowered to read-only access.
    EXPECT_EQ(refusal([&] { trial.access("W", Engine::codex, workspacePath + "/other", Right::builds, false); }),
              "成员工作区已变化，请核对本轮目录。");
}

TEST_F(TrialRoundTest, TheTeamsTrialNeedsACodexLeadAndKeepsOtherFoldersOut) {
    Initiative initiative = deciding();
    // M now reports to the lead but runs on claude, which keeps it out of the writers expected
    // below.
    team.roles.at(marketer).lead = "W";
    team.roles.at(marketer).engine = Engine::claude;
    const ProjectTrial trial = team.trial(initiative, delivery, "\n跑通排班\n");
    EXPECT_EQ(trial.workspace, workspacePath);
    EXPECT_EQ(trial.writers, (std::set<std::string>{"O", "W"}));
    EXPECT_EQ(trial.objective, "跑通排班");
    // The limit applies after trimming: 2001 characters are refused, while 2000 between two
    // spaces, 2002 in total, pass and are stored without the spaces.
    EXPECT_EQ(refusal([&] { team.trial(initiative, delivery, std::string(2001, 'x')); }),
              "本轮要求请控制在 2000 字以内。");
    EXPECT_EQ(team.trial(initiative, delivery, " " + std::string(2000, 'x') + " ").objective.size(), 2000u);
    team.roles.at(developer).engine = Engine::cursor;
    EXPECT_EQ(refusal([&] { team.trial(initiative, delivery, "x"); }),
              "目录内协作读写需要使用 Codex 的研发负责人。其他工具仍可使用原有员工授权。");
}

TEST_F(TrialRoundTest, StartingAndRepeatingARound) {
    const ProjectTrial trial{delivery, workspacePath, "W", {"W"}, Date{0}, "x"};
    Initiative validating = deciding();
    // A judgement of 验证 (validate) instead of 开发 (build) must not start a round, so the whole
    // object stays equal to its copy.
    stepOf(validating, Kind::proposal).result = "【判断】验证 | 先访谈";
    const Initiative before = validating;
    validating.startTrial(trial);
    EXPECT_EQ(validating, before);

    Initiative initiative = deciding();
    initiative.startTrial(trial);
    EXPECT_EQ(initiative.stage, Stage::running);
    EXPECT_TRUE(initiative.approved);
    EXPECT_TRUE(initiative.step(Kind::purchaseCheck) && initiative.step(Kind::actualCost));

    for (const Work work : initiative.execution()) setStatus(initiative, {work}, Status::done, "完成");
    // One failed step among otherwise done ones blocks repetition, and startTrial() then changes
    // nothing.
    stepOf(initiative, Kind::content).status = Status::failed;
    EXPECT_FALSE(initiative.canRepeat());
    const Initiative failed = initiative;
    initiative.startTrial(trial);
    EXPECT_EQ(initiative, failed);

    stepOf(initiative, Kind::content).status = Status::done;
    // canRepeat() only reports that the round has run its course. startTrial() also wants a passed
    // acceptance, so here the first says yes and the second still leaves the object untouched.
    stepOf(initiative, Kind::acceptance).result = "【验收】待核验";
    EXPECT_TRUE(initiative.canRepeat());
    const Initiative unpassed = initiative;
    initiative.startTrial(trial);
    EXPECT_EQ(initiative, unpassed);

    stepOf(initiative, Kind::acceptance).result = "好\n【验收】通过";
    // Set only so that the start can be seen to clear it.
    initiative.remainingPhase = PhasePlan{};
    initiative.startTrial(trial);
    ASSERT_TRUE(initiative.previousRounds);
    EXPECT_EQ(initiative.previousRounds->size(), 1u);
    // The finished round is archived as its seven steps: four execution works, acceptance and the
    // two checks. The same seven then follow at the end of the list in this order, all waiting
    // again.
    EXPECT_EQ(initiative.previousRounds->front().size(), 7u);
    EXPECT_FALSE(initiative.remainingPhase);
    std::vector<Work> tail;
    for (std::size_t i = initiative.steps.size() - 7; i < initiative.steps.size(); ++i)
        tail.push_back(initiative.steps[i].work);
    EXPECT_EQ(tail, (std::vector<Work>{Kind::build, Kind::content, Kind::leads, Kind::operations, Kind::acceptance,
                                       Kind::purchaseCheck, Kind::actualCost}));
    EXPECT_TRUE(std::all_of(initiative.steps.end() - 7, initiative.steps.end(),
                            [](const Initiative::Step& s) { return s.status == Status::waiting; }));
}

// The question inside the brivel-ask block is what triggers a review; a verdict line in plain text
// does not. The last check makes sure the verdict wording offers both possible results, passed and
// to be verified.
TEST(TrialTextTest, NeedsReviewReadsOnlyTheQuestionBlock) {
    EXPECT_TRUE(ProjectTrial::needsReview("好\n\n```brivel-ask\n问题：要上线吗？\n选项：要\n```"));
    EXPECT_FALSE(ProjectTrial::needsReview("好\n【验收】通过"));
    EXPECT_TRUE(ProjectTrial::verdict.find("「【验收】通过」或「【验收】待核验」") != std::string::npos);
}

}  // namespace
}  // namespace brivel::testing
