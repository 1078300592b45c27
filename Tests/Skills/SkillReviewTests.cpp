/*
 * Checks the parts of a skill review that need no model: reading a tracked skill line, deciding
 * whether an order asks for a review, decoding a structured answer and building the weekly
 * routine. The guide of the review capability is made of the same lines that Source::reading
 * accepts. Each test builds its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

using SkillReview::Source;

TEST(SkillReview, TrackedSkillLines) {
    const auto source = Source::reading("HR|面试|先问经历|owner/repo/main/hr/interview/SKILL.md");
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, (Source{"HR", "面试", "先问经历", "owner/repo/main/hr/interview/SKILL.md"}));
    // The key is the name of the folder that directly holds SKILL.md, here interview out of
    // hr/interview.
    EXPECT_EQ(source->key(), "interview");
    EXPECT_EQ(Source::reading("HR||面试|先问经历|o/r/main/x/SKILL.md")->topic, "面试");  // an empty piece is dropped
    EXPECT_EQ(Source::reading(" HR|面试|摘要|o/r/main/x/SKILL.md")->duty, " HR");         // nothing trimmed
    for (const std::string line : {
             "HR|面试|摘要|o/r/main/SKILL.md",           // no folder between main and the file
             "HR|面试|摘要|o/r/dev/x/SKILL.md",          // another branch
             "HR|面试|摘要|o/r/main/x/skill.md",         // file name in lower case
             "HR|面试|摘要|o/r/main/x y/SKILL.md",       // a space
             "HR|面试|摘要|o/r/main/x/SKILL.md\r",       // a trailing carriage return
             "HR|面试|摘|要|o/r/main/x/SKILL.md",        // a fifth field
             "# 岗位技能周评",
         }) {
        EXPECT_FALSE(Source::reading(line)) << line;
    }
}

TEST(SkillReview, ReviewMethodAndAnswers) {
    Workspace workspace{true};
    Capability review;
    review.id = "skill-review";
    review.name = "技能周评";
    review.duty = "HR";
    review.stage = Capability::Stage::ready;
    review.triggers = {"技能周评", "周 评"};
    review.guide = "HR|面试|摘要|o/r/main/hr/interview/SKILL.md";
    workspace.capabilities = {review};
    Assignment order;
    order.role = Role{"h1", "HR-阿青", "招聘", {}, 1, Department::hr};
    // The instruction holds a space, a line break and an ideographic space. With all three gone it
    // reads 做一次技能周评, which contains the first trigger.
    order.instruction = "做一次 技能\n周　评";
    EXPECT_EQ(workspace.reviewMethod(order), review);  // white space removed before the trigger test
    order.instruction = "做一次周 评";
    EXPECT_FALSE(workspace.reviewMethod(order));  // a trigger holding white space is never found
    order.instruction = "技能周评";
    // An empty list is enough to refuse: what counts is that transfers is set, not what it holds.
    // It is reset below so that the next refusal comes from the role alone.
    order.transfers = std::vector<Transfer>{};
    EXPECT_FALSE(workspace.reviewMethod(order));
    order.transfers.reset();
    order.role = Role{"p1", "产品-小林", "规划", {}, 2, Department::other};
    EXPECT_FALSE(workspace.reviewMethod(order));

    EXPECT_THROW(SkillReview::read<Capability>("```json\n{}\n```"), ClientError);
    EXPECT_EQ(SkillReview::read<std::vector<std::int64_t>>("[1,2]"), (std::vector<std::int64_t>{1, 2}));
    // Written out instead of EXPECT_THROW because the message matters too. A sentence before the
    // JSON is enough to make the answer unusable; the reader does not search for the array inside
    // it.
    try {
        SkillReview::read<std::vector<std::int64_t>>("结果如下：\n[1,2]");
        ADD_FAILURE();
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "评测没有返回有效的结构化结果，未提交草案。");
    }
}

TEST(SkillReview, WeeklyRoutine) {
    const TemporaryFolder home("brivel-home-");
    // The routine's folder is expected under Documents in this temporary home. XDG_CONFIG_HOME is
    // given no value, so that the settings of whoever runs the test cannot move it.
    testing::ScopedEnvironment environment{{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
    const Routine routine = Routine::skillWatch(Role{"h1", "HR-阿青", "招聘", {}, 1, Department::hr});
    EXPECT_EQ(routine.title, "岗位技能周评");
    EXPECT_EQ(routine.task, "跟踪技能，按在岗岗位轮换，检查更新，每次评测一项可复用的方法。");
    EXPECT_EQ(routine.member, "h1");
    EXPECT_EQ(routine.at, 540);
    EXPECT_EQ(routine.days, std::vector<std::int64_t>{2});
    EXPECT_TRUE(routine.web);
    EXPECT_FALSE(routine.paused);
    EXPECT_EQ(routine.folder, (home.path() / "Documents" / "Brivel资料" / "岗位技能周评").string());
}

}  // namespace
}  // namespace brivel
