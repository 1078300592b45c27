// Which modules a work order gets, from a table of orders, and the prompt section they make.
#include <gtest/gtest.h>

#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

using Kind = Initiative::Work::Kind;

// Gives a module that differs from the others only in what selection looks at. It has a guide at
// either stage, so a planned module is passed over for its stage and not for an empty guide. id is
// copied, not moved, because name and guide are built from it too.
Capability module(std::string id, std::string duty, std::vector<std::string> triggers,
                  Capability::Stage stage = Capability::Stage::ready) {
    Capability capability;
    capability.id = id;
    capability.name = "名" + id;
    capability.duty = std::move(duty);
    capability.purpose = "用途";
    capability.stage = stage;
    capability.effects = {Capability::Effect::analyse};
    capability.triggers = std::move(triggers);
    capability.guide = "方法 " + id;
    return capability;
}

// Keeps order and repeats, so the expected lists also check which module comes first. The two
// capability-write modules look the same here; their stage cannot be seen in the result.
std::vector<std::string> ids(const std::vector<Capability>& modules) {
    std::vector<std::string> found;
    for (const Capability& capability : modules) found.push_back(capability.id);
    return found;
}

// Gives each test a fresh workspace with three members and a list of modules, many of them there
// to be passed over. Tests change the list and the decisions freely, since SetUp builds them anew.
class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        workspace.roles[dev] = RoleState();
        workspace.roles[hr] = RoleState();
        workspace.roles[product] = RoleState();
        // The order matters: matches are taken from the front, and a later test removes modules by
        // position. The planned capability-write stands before the ready one to show that it is
        // skipped, and dev-c is a third match that the limit of two cuts off. The trigger of
        // product-discovery occurs in no order, so only the demand research flow can bring it in.
        workspace.capabilities = {
            module("local-projects", "产品", {"本地项目"}),
            module("skill-review", "HR", {"技能周评"}),
            module("capability-write", "HR", {"写能力"}, Capability::Stage::planned),
            module("capability-write", "HR", {"写能力"}),
            module("employee-hire", "研发", {"编制表"}),
            module("dev-planned", "研发", {"接口"}, Capability::Stage::planned),
            module("market-api", "市场", {"接口"}),
            module("dev-a", "研发", {"接口"}),
            module("dev-b", "研发", {"接口", "联调"}),
            module("dev-c", "研发", {"接口"}),
            module("product-plan", "产品", {"需求"}),
            module("demand-research", "产品", {"需求调研"}),
            module("product-discovery", "HR", {"从不出现"}),
        };
    }

    Role dev{"D1", "研发-小林", "接口", {}, 1, Department::engineering};
    Role hr{"H1", "HR-阿青", "招聘", {}, 2, Department::hr};
    // The department is other, so the duty 产品 can be found only in the title.
    Role product{"P1", "产品-小周", "规划", {}, 3, Department::other};
    Workspace workspace{true};
};

TEST_F(Selection, WorkOrdersGetAtMostTwoModulesByTheirFlow) {
    CapabilityRequest request;
    request.name = "接口评审";
    request.duty = "研发";
    request.purpose = "评审接口";
    request.effects = {Capability::Effect::analyse};
    request.triggers = {"接口评审"};
    request.example = "做一次接口评审";
    request.guide = "1. 先看文档";
    // The writing flow recognises this question by its text. If the request broke a rule, the
    // checks below on askedBefore would fail for the wrong reason, so the test stops here.
    ASSERT_TRUE(CapabilityRequest::fromQuestion(request.question()));

    struct Case {
        std::string name;
        Assignment order;
        std::vector<std::string> expected;
    };
    Assignment attached(dev, "帮我找本地项目：接口");
    attached.references = std::vector<ConversationReference>{};
    Assignment readOnly(dev, "帮我找本地项目：接口");
    readOnly.readOnly = true;
    Assignment withContext(dev, "在做项目 接口");
    withContext.context = "背景";
    // The words match no trigger, so the result depends only on the context and on the decisions
    // of the workspace.
    Assignment askedBefore(dev, "照这个写");
    askedBefore.context = request.question();
    // In the first row dev-planned is not ready and market-api has another duty, which leaves
    // dev-a, dev-b and dev-c, cut to two. Special flows may cross duties: a 研发 member gets
    // local-projects of 产品 and capability-write of HR. In the writing row 编制表 hits employee-hire,
    // which stands before dev-a in the list, yet dev-a takes the second place: a trigger alone
    // does not bring in the hire module.
    const std::vector<Case> cases = {
        {"three matches give the first two", Assignment(dev, "写接口文档"), {"dev-a", "dev-b"}},
        {"another duty's matching module never", Assignment(product, "接口对一下"), {}},
        {"local projects alone", Assignment(dev, "帮我找本地项目：接口"), {"local-projects"}},
        {"an empty reference list is none", attached, {"local-projects"}},
        {"read-only orders skip the shortcut", readOnly, {"dev-a", "dev-b"}},
        {"a context skips the shortcut", withContext, {"dev-a", "dev-b"}},
        {"the skill review alone", Assignment(hr, "做一次技能周评，编制表"), {"skill-review"}},
        {"capability writing, ready writer first", Assignment(dev, "给研发加一个接口能力，编制表"),
         {"capability-write", "dev-a"}},
        {"demand research brings product discovery", Assignment(product, "做需求调研"),
         {"demand-research", "product-discovery"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(workspace.capabilitiesFor(c.order, std::nullopt, false)), c.expected) << c.name;

    // A capability question of the member that the order's context repeats is the writing flow;
    // without it the same order is ordinary.
    EXPECT_EQ(ids(workspace.capabilitiesFor(askedBefore, std::nullopt, false)), (std::vector<std::string>{}));
    // Only this decision is added between the two checks of the same order, so it alone turns the
    // empty result into the writer module.
    Decision decision;
    decision.employeeID = dev.rawValue;
    decision.question = request.question();
    workspace.decisions.push_back(decision);
    EXPECT_EQ(ids(workspace.capabilitiesFor(askedBefore, std::nullopt, false)), (std::vector<std::string>{"capability-write"}));

    // While a hire proposal of the member waits, the ready hire module of its duty comes first.
    HireRequest hire;
    hire.name = "小周";
    hire.job = "研发";
    hire.handbook = "负责接口联调";
    ASSERT_TRUE(HireRequest::fromQuestion(hire.question()));
    // push_back stored a copy, so reusing the variable leaves the capability question in place;
    // the workspace then holds both decisions.
    decision.question = hire.question();
    workspace.decisions.push_back(decision);
    // 改一下 matches no trigger, so the hire module is there through the waiting proposal alone. In
    // the next check it takes one of the two places, and only dev-a of the 接口 matches still fits.
    EXPECT_EQ(ids(workspace.capabilitiesFor(Assignment(dev, "改一下"), std::nullopt, false)),
              (std::vector<std::string>{"employee-hire"}));
    EXPECT_EQ(ids(workspace.capabilitiesFor(Assignment(dev, "接口"), std::nullopt, false)),
              (std::vector<std::string>{"employee-hire", "dev-a"}));

    // No ready writer: the order is an ordinary task; no ready discovery: the first two matches.
    workspace.capabilities.erase(workspace.capabilities.begin() + 3);
    // Position 3 was the ready capability-write, and the planned one before it stays; the last
    // entry is product-discovery. Both removals rely on the list order in SetUp.
    workspace.capabilities.pop_back();
    // Otherwise the waiting hire proposal would still put employee-hire first for this member.
    workspace.decisions.clear();
    EXPECT_EQ(ids(workspace.capabilitiesFor(Assignment(dev, "给研发加一个接口能力"), std::nullopt, false)),
              (std::vector<std::string>{"dev-a", "dev-b"}));
    EXPECT_EQ(ids(workspace.capabilitiesFor(Assignment(product, "做需求调研"), std::nullopt, false)),
              (std::vector<std::string>{"product-plan", "demand-research"}));
}

TEST_F(Selection, ProjectStepsTakeTheirMethods) {
    Capability handoff = module("product-handoff", "产品", {"交接"});
    // Its trigger never occurs in the order, so it can be chosen only through the pre-mortem
    // marker in its purpose.
    Capability premortem = module("own-1", "产品", {"从不出现"});
    premortem.purpose = "预演失败（参考 pre-mortem · 0123abcd）";
    Capability builtIn = premortem;
    builtIn.id = "premortem-builtin";
    // skill-review has the right duty and its trigger 项目 is in the order text, but it is not
    // expected: for a plan step the trigger match does not decide. The marked copy without a
    // version stands before the own module, so taking the first marked one would show up as a
    // wrong id.
    workspace.capabilities = {module("skill-review", "产品", {"项目"}), builtIn, handoff, premortem};
    const Assignment order(product, "项目「星图」· 写方案");
    // The built-in module with the marker is no candidate; the approved one is.
    EXPECT_EQ(ids(workspace.capabilitiesFor(order, Initiative::Work(Kind::plan), false)),
              (std::vector<std::string>{"product-handoff"}));
    // Position 3 is own-1. With a version it counts as approved and follows the handoff module;
    // its twin premortem-builtin still has none and stays out.
    workspace.capabilities[3].version = 2;
    EXPECT_EQ(ids(workspace.capabilitiesFor(order, Initiative::Work(Kind::plan), false)),
              (std::vector<std::string>{"product-handoff", "own-1"}));
}

TEST(CapabilityBackground, FramesTheGuides) {
    // No modules give no text at all, not an empty frame, so the headings appear only when there
    // is a guide between them.
    EXPECT_EQ(Capability::background({}), "");
    Capability one = module("a", "研发", {});
    one.name = "N";
    one.guide = "G";
    // Only name and guide reach the text. With two modules, a blank line stands between them but
    // none before the closing heading.
    EXPECT_EQ(Capability::background({one}), "【本岗位的工作方法 · 本次任务适用】\n## N\nG\n【工作方法结束】");
    Capability two = one;
    two.name = "接口评审";
    two.guide = "1. 先看文档\n2. 再列问题";
    EXPECT_EQ(Capability::background({one, two}),
              "【本岗位的工作方法 · 本次任务适用】\n## N\nG\n\n## 接口评审\n1. 先看文档\n2. 再列问题\n【工作方法结束】");
}

}  // namespace
}  // namespace brivel
