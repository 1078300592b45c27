#include <gtest/gtest.h>

#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

Capability module(const std::string& id, const std::string& name, const std::string& duty, std::vector<std::string> triggers,
                  std::string guide, Capability::Stage stage = Capability::Stage::ready) {
    Capability made;
    made.id = id;
    made.name = name;
    made.duty = duty;
    made.purpose = "用途";
    made.stage = stage;
    made.effects = {Capability::Effect::analyse, Capability::Effect::draft};
    made.triggers = std::move(triggers);
    made.guide = std::move(guide);
    return made;
}

class MethodFactsTest : public ::testing::Test {
protected:
    Workspace workspace{true};
    void SetUp() override {
        workspace.roles.emplace(Role{"o1", "运营-小周", "运营", {}, 1, Department::other}, RoleState());
        workspace.roles.emplace(Role{"h1", "HR-阿青", "招聘", {}, 2, Department::hr}, RoleState());
        workspace.capabilities = {
            module("local-projects", "本地项目", "研发", {"本地项目"}, "列出项目"),
            module("weekly-report", "周报整理", "产品", {"周报", "Weekly"}, "先列进展"),
            module("plan", "计划", "市场", {"周报"}, "草稿", Capability::Stage::planned),
            module("empty", "空方法", "市场", {"周报"}, ""),
            module("memo", "会议纪要", "市场", {"纪要", "weekly"}, "记结论"),
        };
    }
};

TEST_F(MethodFactsTest, DutiesAndFacts) {
    EXPECT_EQ(workspace.duties(), (std::vector<std::string>{"产品", "研发", "市场", "销售", "采购", "财务", "HR", "运营"}));
    auto facts = workspace.methodFacts("改进会议纪要和周报整理，还有本地项目");
    EXPECT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts["岗位"], "产品、研发、市场、销售、采购、财务、HR、运营");
    EXPECT_EQ(facts["能力"], "- 本地项目（研发）：本地项目\n- 周报整理（产品）：周报、Weekly\n- 会议纪要（市场）：纪要、weekly");
    EXPECT_EQ(facts["原文"], "「周报整理」现在的写法：\n作用：分析资料、起草\n先列进展");  // the first named, fixed ids skipped
    EXPECT_EQ(workspace.methodFacts("改进本地项目")["原文"], "没有指定要改进的能力");
    workspace.capabilities = {module("plan", "计划", "市场", {"周报"}, "草稿", Capability::Stage::planned)};
    facts = workspace.methodFacts("改进计划");
    EXPECT_EQ(facts["能力"], "");
    EXPECT_EQ(facts["原文"], "没有指定要改进的能力");
}

TEST_F(MethodFactsTest, ClashesWithOtherDutiesReadyModules) {
    const CapabilityRequest proposal = CapabilityRequest::fromBlock(
        "名称：周会记录\n岗位：HR\n用途：记周会\n作用：起草\n触发词：周报、WEEKLY\n工作方法：\n记下来\n");
    EXPECT_EQ(workspace.clashes(proposal),
              (std::vector<std::string>{"「周报」已用于产品的「周报整理」", "「Weekly」已用于产品的「周报整理」",
                                        "「周报」已用于市场的「空方法」", "「weekly」已用于市场的「会议纪要」"}));
    CapabilityRequest own = proposal;
    own.duty = "产品";
    EXPECT_EQ(workspace.clashes(own).size(), 2u);  // its own duty's module never clashes
}

}  // namespace
}  // namespace brivel
