// The methods of project steps, the plans and labels built on them, and the skill-review hooks.
#include <gtest/gtest.h>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Skills/ProjectSkillPlan.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

using Kind = Initiative::Work::Kind;
using Effect = Capability::Effect;

Capability module(std::string id, std::string duty, std::vector<std::string> triggers, std::vector<Effect> effects = {Effect::analyse}) {
    Capability capability;
    capability.id = id;
    capability.name = "名" + id;
    capability.duty = std::move(duty);
    capability.purpose = "用途";
    capability.stage = Capability::Stage::ready;
    capability.effects = std::move(effects);
    capability.triggers = std::move(triggers);
    capability.guide = "方法";
    return capability;
}

std::vector<std::string> ids(const std::vector<Capability>& modules) {
    std::vector<std::string> found;
    for (const Capability& capability : modules) found.push_back(capability.id);
    return found;
}

TEST(ProjectMethods, WorkMethodThenOneFurtherModule) {
    Workspace workspace{true};
    const Role dev{"D1", "研发-小林", "客户端", {}, 1, Department::engineering};
    const Role tester{"D2", "研发测试-阿宁", "回归", {}, 2, Department::engineering};
    const Role keeper{"O1", "运营-小吴", "社群", {}, 3, Department::other};
    Capability planned = module("engineering-delivery", "研发", {});
    planned.stage = Capability::Stage::planned;
    Capability connected = module("search-web", "研发", {"发布"});
    connected.connector = Capability::Connector::publicSearch;
    workspace.capabilities = {
        planned,
        connected,
        module("local-projects", "研发", {"发布"}),
        module("outside", "研发", {"发布"}, {Effect::analyse, Effect::contact}),
        module("engineering-delivery", "研发", {}, {Effect::analyse, Effect::code}),
        module("regression-check", "研发", {}),
        module("release-notes", "研发", {"发布"}),
        module("release-v", "研发", {"发布"}),
        module("ops-x", "运营", {"发布"}),
    };
    workspace.capabilities[7].version = 3;
    const Assignment order(dev, "项目「发布助手」· 整理技术方案");
    // Nothing but the work method: the title's trigger does not count, and the code module
    // only when writing is allowed.
    EXPECT_EQ(ids(workspace.projectMethods(order, Kind::tech, false)), (std::vector<std::string>{}));
    EXPECT_EQ(ids(workspace.projectMethods(order, Kind::build, true)), (std::vector<std::string>{"engineering-delivery"}));
    EXPECT_EQ(ids(workspace.projectMethods(Assignment(tester, "整理技术方案"), Kind::tech, false)),
              (std::vector<std::string>{"regression-check"}));
    // A versioned candidate beats the earlier built-in one.
    EXPECT_EQ(ids(workspace.projectMethods(Assignment(dev, "项目「x」· 准备发布"), Kind::build, true)),
              (std::vector<std::string>{"engineering-delivery", "release-v"}));
    // An unlisted duty has no work method for the duty-bound works.
    EXPECT_EQ(ids(workspace.projectMethods(Assignment(keeper, "准备发布"), Initiative::Work::package(0), true)),
              (std::vector<std::string>{"ops-x"}));
}

TEST(ProjectSkillPlan, LabelsAndDuties) {
    ProjectSkillPlan plan;
    plan.id = Kind::operations;
    EXPECT_EQ(plan.duty(), "运维");
    EXPECT_EQ(plan.label(), "缺少负责人");
    plan.id = Initiative::Work::package(2);
    EXPECT_EQ(plan.duty(), "指定员工");
    plan.member = Role{"D1", "研发-小林", "客户端", {}, 1, Department::engineering};
    EXPECT_EQ(plan.duty(), "研发");
    EXPECT_EQ(plan.label(), "缺少适用技能");
    Capability builtIn = module("a", "研发", {});
    builtIn.name = "交付";
    Capability approved = module("b", "研发", {});
    approved.name = "核验";
    approved.version = 2;
    plan.methods = {builtIn, approved};
    EXPECT_EQ(plan.label(), "交付（内置） + 核验 v2");
    plan.recorded = SkillRun();
    plan.recorded->label = "旧方法 v1";
    EXPECT_EQ(plan.label(), "旧方法 v1");

    EXPECT_TRUE(Initiative::Work(Kind::acceptance).riskCheck().starts_with("核对各岗提出的失败风险"));
    EXPECT_EQ(Initiative::Work::package(0).riskCheck(), Initiative::Work(Kind::plan).riskCheck());
}

TEST(ProjectSkillPlan, PlansReviewDutiesAndTheManager) {
    Workspace workspace{true};
    const Role product{"P1", "产品-小周", "规划", {}, 1, Department::other};
    const Role hr{"H1", "HR-阿青", "招聘", {}, 2, Department::hr};
    const Role gone{"G1", "研发-小林", "客户端", {}, 3, Department::engineering};
    workspace.roles[product].directory = "/work/p";
    workspace.roles[hr].directory = "/work/h";
    workspace.roles[gone] = RoleState();  // no working folder
    workspace.capabilities = {module("product-handoff", "产品", {}), module("hr-matrix", "HR", {})};

    Initiative initiative("做一个发布助手，帮团队整理版本", Date());
    initiative.ownerID = product.rawValue;
    initiative.stage = Initiative::Stage::running;
    initiative.steps.clear();
    Initiative::Step step;
    step.work = Kind::plan;
    step.status = Initiative::Status::failed;
    step.member = product.rawValue;
    step.run = UUID();
    initiative.steps.push_back(step);
    step.work = Kind::tech;
    step.status = Initiative::Status::running;
    step.member = gone.rawValue;
    step.run.reset();
    initiative.steps.push_back(step);

    SkillRun recorded;
    recorded.id = *initiative.steps[0].run;
    recorded.projectID = initiative.id;
    recorded.label = "名product-handoff（内置）";
    const std::vector<ProjectSkillPlan> plans = workspace.projectPlan(initiative, {recorded});
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].member, product);
    EXPECT_EQ(ids(plans[0].methods), (std::vector<std::string>{"product-handoff"}));
    EXPECT_EQ(plans[0].recorded, recorded);
    EXPECT_FALSE(plans[1].member);  // the named member has no working folder
    EXPECT_EQ(plans[1].label(), "缺少负责人");
    // The failed step is urgent although it has methods; the memberless one adds nothing.
    EXPECT_EQ(workspace.projectReviewDuties({initiative}, {}), (std::vector<std::string>{"产品"}));
    initiative.stage = Initiative::Stage::parked;
    EXPECT_EQ(workspace.projectReviewDuties({initiative}, {}), (std::vector<std::string>{}));

    EXPECT_EQ(workspace.skillManager(std::nullopt), hr);
    const Role second{"H2", "HR-小梅", "培训", {}, 4, Department::hr};
    workspace.roles[second].directory = "/work/h2";
    EXPECT_EQ(workspace.skillManager(std::nullopt), std::nullopt);
    EXPECT_EQ(workspace.skillManager(Routine::skillWatch(second)), second);
}

TEST(ProjectSkillPlan, SkillCheckRequests) {
    Workspace workspace{true};
    Capability review = module("skill-review", "HR", {"技能周评"});
    review.guide = "研发|测试策略|先写用例|o/r/main/skills/testing-strategy/SKILL.md\n\n市场|转化|看漏斗|o/r/main/x/cro/SKILL.md";
    workspace.capabilities = {review};
    EXPECT_EQ(workspace.skillCheckRequest("研发", Initiative::Work(Kind::tech)), "评测技能，优先研发岗位的测试策略。仅用内置摘要和虚构案例。");
    EXPECT_EQ(workspace.skillCheckRequest("研发", Initiative::Work(Kind::build)), "评测技能，优先研发岗位。仅用内置摘要和虚构案例。");
    EXPECT_EQ(workspace.skillCheckRequest("财务", std::nullopt),
              "给财务岗位加一个能力。为项目交付起草可复用的核验方法，列出适用范围、普通和异常验证步骤，等待审批。只用虚构案例，不访问项目资料。");
}

}  // namespace
}  // namespace brivel
