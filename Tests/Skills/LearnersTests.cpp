#include <gtest/gtest.h>

#include "BrivelCore/Skills/Learners.hpp"

namespace brivel {
namespace {

std::string titles(const std::vector<Role>& roles) {
    std::string text;
    for (const Role& role : roles) text += (text.empty() ? "" : ",") + role.title;
    return text;
}

TEST(Learners, NamedMembersElseMembersOfTheNamedDuty) {
    const std::vector<Role> roster = {
        Role{"p1", "产品-小林", "产品规划", {}, 1, Department::other},
        Role{"d1", "研发-小李", "后端开发", {}, 2, Department::engineering},
        Role{"p2", "产品-阿青", "产品设计", {}, 3, Department::other},
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"给小李加一个写周报的能力", "研发-小李"},
        {"教会产品-阿青整理会议纪要，产品岗都要会", "产品-阿青"},  // a name wins over the duty
        {"给产品加一个写周报的能力", "产品-小林,产品-阿青"},
        {"为产品岗位新增竞品分析能力", "产品-小林,产品-阿青"},
        {"优化一下你的工作方法", ""},
        {"招一个新员工", ""},  // hiring is no capability request
        {"小李写周报", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(titles(learners(text, roster)), expected) << text;

    // A duty word with pattern characters keeps their meaning; one that cannot compile names nobody.
    const std::vector<Role> odd = {Role{"x", "(-小甲", "杂务", {}, 1, Department::other}};
    EXPECT_EQ(titles(learners("给大家加一个能力，(岗也要", odd)), "");
}

}  // namespace
}  // namespace brivel
