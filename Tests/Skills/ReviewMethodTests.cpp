#include <gtest/gtest.h>

#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

const Role hr{"Z", "HR-小张", "负责招聘和人事", {"招聘"}, 0, std::nullopt};
const Role dev{"W", "研发-小王", "负责 App 开发", {"App"}, 1, std::nullopt};

Capability module(std::string id, Capability::Stage stage) {
    Capability capability;
    capability.id = std::move(id);
    capability.name = "技能周评";
    capability.duty = "HR";
    capability.stage = stage;
    capability.triggers = {"技能周评"};
    return capability;
}

TEST(ReviewMethodTest, OnlyTheHRMembersReviewOrderGetsTheModule) {
    Workspace workspace(true);
    workspace.capabilities = {module("skill-review", Capability::Stage::planned), module("other", Capability::Stage::ready),
                              module("skill-review", Capability::Stage::ready)};
    const Capability& review = workspace.capabilities[2];

    Assignment order(hr, "开始本周的 技能\n周评");  // white space inside the trigger is ignored
    EXPECT_EQ(workspace.reviewMethod(order), review);
    EXPECT_FALSE(workspace.reviewMethod(Assignment(dev, "技能周评")));
    EXPECT_FALSE(workspace.reviewMethod(Assignment(hr, "招一位设计师")));

    Assignment moving = order;
    moving.transfers = std::vector<Transfer>{};  // an empty list counts as present
    EXPECT_FALSE(workspace.reviewMethod(moving));

    const CapabilityRequest proposal = CapabilityRequest::fromBlock(
        "名称: 周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集进展\n");
    Assignment approving = order;
    approving.context = proposal.question();
    EXPECT_FALSE(workspace.reviewMethod(approving));
    approving.context = "别的背景";
    EXPECT_EQ(workspace.reviewMethod(approving), review);

    // Submitting the review order makes it read-only.
    workspace.roles.emplace(hr, RoleState());
    workspace.roles.at(hr).directory = "/p/app";
    Workspace::Submission toHR;
    toHR.to = hr;
    const auto runs = workspace.submit("开始本周的技能周评", toHR);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].assignment.readOnly, true);
}

TEST(CapabilityAvailableTest, TheLocalProjectsModuleServesEveryDuty) {
    const Capability review = module("skill-review", Capability::Stage::ready);
    EXPECT_TRUE(review.available("HR"));
    EXPECT_FALSE(review.available("hr"));
    Capability local = module("local-projects", Capability::Stage::ready);
    EXPECT_TRUE(local.available("市场"));
    Capability approved = local;
    approved.version = 2;  // an approved text is an ordinary module
    EXPECT_FALSE(approved.available("市场"));
}

}  // namespace
}  // namespace brivel
