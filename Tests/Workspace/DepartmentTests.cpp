/*
 * Pins how free text maps to a Department and how that value is stored. inferDepartment falls back
 * to other when nothing matches, while departmentIntent answers nullopt, so a caller can tell "no
 * request" from a department. Both tables hold texts with words of two departments, which fix the
 * order of the tests.
 */
#include "BrivelCore/Workspace/Department.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(DepartmentTest, InferReadsJobWordsInOrder) {
    const std::vector<std::pair<std::string, Department>> cases = {
        {"", Department::other},
        {"HR 专员", Department::hr},       // begins with "hr " once lower-cased
        {"资深 HR", Department::other},    // "hr" at the end is not enough
        {"HR-主管", Department::hr},
        {"负责招聘和开发", Department::hr},  // recruiting is tested before development
        {"市场", Department::marketing},   // prefix rule
        {"负责市场", Department::other},
        {"负责市场推广和开发", Department::marketing},
        {"Debug 工程师", Department::engineering},
        {"架构师", Department::engineering},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(inferDepartment(text), expected) << text;
}

// A noun alone is not a request: "Skill 列表" gives nullopt, while the same word after "帮我找" gives
// hr. With both a bug and a video in the text, marketing wins over engineering.
TEST(DepartmentTest, IntentReadsRequestWordsInOrder) {
    const std::vector<std::pair<std::string, std::optional<Department>>> cases = {
        {"", std::nullopt},
        {"帮我找一个 Skill", Department::hr},
        {"Skill 列表", std::nullopt},
        {"推荐技能推荐", Department::hr},
        {"修 bug 后发视频", Department::marketing},
        {"群聊输入框卡顿", Department::engineering},
        {"BUG 又出现了", Department::engineering},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(departmentIntent(text), expected) << text;
}

TEST(DepartmentTest, StoredFormIsTheRawValue) {
    EXPECT_EQ(encodeJson(Department::engineering), "\"技术\"");
    EXPECT_EQ(decodeJson<Department>("\"HR\""), Department::hr);
    EXPECT_EQ(departmentRawValues.value("技术"), Department::engineering);
    // Stored values match by exact case, unlike the lower-cased text that inferDepartment reads.
    EXPECT_EQ(departmentRawValues.value("hr"), std::nullopt);
    try {
        decodeJson<Department>("\"hr\"");
        // Reached only when decoding succeeds; without it an accepted "hr" would pass unnoticed,
        // since the checks sit in the catch.
        ADD_FAILURE() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Cannot initialize Department from invalid String value hr");
    }
}

}  // namespace
}  // namespace brivel
