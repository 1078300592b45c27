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

}

// Duty words are matched literally: their pattern characters neither widen nor break the match.
TEST(Learners, DutyWordsWithPatternCharactersMatchLiterally) {
    const std::vector<Role> roster = {
        Role{"c", "C++-阿强", "底层开发", {}, 1, Department::other},
        Role{"o", "(外包)-阿东", "值班", {}, 2, Department::other},
        Role{"d", "a.b-阿北", "杂务", {}, 3, Department::other},
        Role{"q", "(-小甲", "杂务", {}, 4, Department::other},
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"为C++岗新增代码评审能力", "C++-阿强"},
        {"为CCC岗新增代码评审能力", ""},  // "C++" as a pattern would match "CCC"
        {"为(外包)成员新增交接能力", "(外包)-阿东"},
        {"为外包成员新增交接能力", ""},  // the parentheses are part of the duty
        {"为a.b同事新增整理能力", "a.b-阿北"},
        {"为axb同事新增整理能力", ""},
        {"给大家加一个能力，(岗也要", "(-小甲"},  // once an uncompilable pattern, now literal
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(titles(learners(text, roster)), expected) << text;
}

}  // namespace
}  // namespace brivel
