/*
 * Pins down how a role is compared, described, validated and stored as JSON, along with the avatar
 * range and the access labels. Many tests build their roles through one helper that gives each the
 * same identifier, so they differ in title, job or unit but still compare equal. For that reason
 * the tests check individual fields wherever the content of a role matters.
 */
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"
#include "BrivelCore/Workspace/Role.hpp"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace brivel {
namespace {

// Two results of this helper are equal as roles whatever the arguments, so they cannot serve as
// separate keys in one map or set.
Role hired(std::string title, std::string job = "职责", std::optional<Department> unit = std::nullopt) {
    return Role{"0A1B2C3D-0000-4000-8000-000000000001", std::move(title), std::move(job), {}, 0, unit};
}

TEST(RoleTest, IdentityIsTheIdentifierOnly) {
    const Role a = hired("小王");
    const Role b = hired("老王", "别的职责", Department::hr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Role>()(a), std::hash<Role>()(b));
    // The map relies on ordering and the set on hash and equality. Looking up b finds the entry
    // stored under a only if all of these ignore title, job and unit.
    std::map<Role, int> byRole{{a, 1}};
    EXPECT_EQ(byRole.at(b), 1);
    EXPECT_EQ(std::unordered_set<Role>{a}.count(b), 1u);
}

TEST(RoleTest, DutyAndShortNameFollowTheTitle) {
    struct Case {
        Role role;
        std::string duty;
        std::string shortName;
    };
    // The rows run from hyphenated titles to titles without a hyphen and then to roles whose duty
    // comes from the job or the unit. For 产品经理小王 the duty 产品 is cut off the front and 经理小王 is
    // left, while 产品经理 alone stays whole.
    const std::vector<Case> cases = {
        {hired("销售-小王"), "销售", "小王"},
        {hired("hr-Lily"), "HR", "Lily"},  // the duty words are compared without regard to case
        {hired("老张-前端"), "老张", "前端"},
        {hired("a-b-c"), "a", "b-c"},
        {hired("-销售-小王"), "销售", "小王"},  // a leading hyphen does not use up the split
        {hired("abcde-x"), "成员", "abcde-x"},  // a head of five characters is no duty
        {hired("-x"), "成员", "-x"},
        {hired("x-"), "成员", "x-"},
        {hired("产品经理"), "产品", "产品经理"},
        {hired("产品经理小王"), "产品", "经理小王"},
        {hired("研发小李", "负责技术开发"), "研发", "小李"},
        {hired("Hr-Amy", "招呼客人"), "HR", "Amy"},
        {hired("小美", "设计", Department::marketing), "市场", "小美"},
        {hired("阿强", "成交跟进"), "销售", "阿强"},
        {hired("阿珍", "记账"), "财务", "阿珍"},
        {hired("阿明", "供应商询价"), "采购", "阿明"},
        {hired("", ""), "成员", ""},
        {Role::secretary(), "秘书", "秘书"},
    };
    for (const auto& [role, duty, shortName] : cases) {
        EXPECT_EQ(role.duty(), duty) << role.title;
        EXPECT_EQ(role.shortName(), shortName) << role.title;
    }
}

TEST(RoleTest, DepartmentUsesTheUnitElseTheTexts) {
    Role role = hired("研发小李", "负责技术开发");
    EXPECT_EQ(role.department(), Department::engineering);
    // The title and job still point to engineering, so this shows that a set unit wins over the
    // texts.
    role.unit = Department::marketing;
    EXPECT_EQ(role.department(), Department::marketing);
    EXPECT_EQ(hired("Hr-Amy", "招呼客人").department(), Department::hr);
    Role keyworded = hired("小周", "负责对接");
    // Keywords are read as well as title and job when no unit is set.
    keyworded.keywords = {"宣发"};
    EXPECT_EQ(keyworded.department(), Department::marketing);
}

TEST(RoleTest, CallNames) {
    EXPECT_EQ(Role::secretary().callNames(), std::vector<std::string>{"秘书"});
    EXPECT_EQ(hired("小王", "销售").callNames(), (std::vector<std::string>{"小王", "销售"}));
}

TEST(RoleTest, SecretaryNamedChecksAvatarThenName) {
    // The blanks and the newline around the name are removed before it is stored, and the
    // identifier stays the same whatever the name.
    const Role named = Role::secretary("  秘书小助手\n", 3);
    EXPECT_EQ(named.rawValue, "secretary");
    EXPECT_EQ(named.title, "秘书小助手");
    EXPECT_EQ(named.responsibility, "秘书");
    EXPECT_EQ(named.index, 3);
    // The input is the letter e followed by a combining accent, three bytes in all; the stored
    // title is the single two-byte character. Names that look the same therefore also compare the
    // same.
    EXPECT_EQ(Role::secretary("e\xCC\x81", 0).title, "\xC3\xA9");  // composed

    const std::string avatarMessage = "请选择头像。";
    const std::string nameMessage = "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。";
    // 25 letters are one over the limit. Separators are refused in both their ASCII and full-width
    // forms, and a name made only of blanks is empty once trimmed.
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> refused = {
        {std::string(25, 'a'), 3, nameMessage},
        {"小，王", 3, nameMessage},
        {"小:王", 3, nameMessage},
        {"小\t王", 3, nameMessage},
        {"小＠王", 3, nameMessage},
        {" \n", 3, nameMessage},
        {"小王", 19, avatarMessage},
        {"小，王", -1, avatarMessage},  // the avatar is tested first
    };
    for (const auto& [name, avatar, message] : refused) {
        try {
            Role::secretary(name, avatar);
            // This records a failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << name << " accepted";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), message) << name;
        }
    }
    // Both upper bounds are inclusive: 24 characters and avatar 18 pass.
    EXPECT_NO_THROW(Role::secretary(std::string(24, 'a'), 18));
    // The built-in first secretary has to satisfy the same checks as a name typed by the user.
    EXPECT_NO_THROW(Role::secretary(Role::firstSecretary().title, Role::firstSecretary().index));
}

TEST(RoleTest, SampleRosterAndBuiltInSecretaries) {
    const auto& samples = Role::allCases();
    ASSERT_EQ(samples.size(), 12u);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        // Each sample's index equals its place in the list, so the twelve samples use 0 to 11
        // without a repeat.
        EXPECT_EQ(samples[index].index, static_cast<std::int64_t>(index));
        EXPECT_FALSE(samples[index].unit);
    }
    EXPECT_EQ(Role::tutor().rawValue, "tutor");
    EXPECT_EQ(Role::tutor().keywords, (std::vector<std::string>{"掉点", "训练指标", "训练日志", "模型评估", "tutor"}));
    EXPECT_EQ(Role::parcel().responsibility, "版本打包");
    EXPECT_EQ(Role::secretary().index, 5);
    EXPECT_EQ(Role::firstSecretary().index, EmployeeAvatar::chikorita);
    EXPECT_EQ(Role::firstSecretary().rawValue, "secretary");
}

TEST(RoleTest, JsonFormIsTheKeyedObject) {
    // The whole text is compared, so key order counts too. A role without a unit has no unit key
    // at all, rather than a null.
    EXPECT_EQ(encodeJson(Role::probe()),
              R"({"rawValue":"probe","title":"Probe","responsibility":"回归测试","keywords":["回归","识别","感知","probe"],"index":0})");
    Role withUnit = hired("小王");
    withUnit.unit = Department::other;
    const std::string text = encodeJson(withUnit);
    EXPECT_EQ(text, R"({"rawValue":"0A1B2C3D-0000-4000-8000-000000000001","title":"小王","responsibility":"职责","keywords":[],"index":0,"unit":"其他"})");
    const Role back = decodeJson<Role>(text);
    // Comparing the two roles would only compare identifiers, so title and unit are checked one by
    // one.
    EXPECT_EQ(back.title, "小王");
    EXPECT_EQ(back.unit, Department::other);
    EXPECT_FALSE(decodeJson<Role>(encodeJson(Role::probe())).unit);
}

TEST(RoleTest, BareIdentifierOfASampleRoleDecodesToIt) {
    const Role tether = decodeJson<Role>("\"tether\"");
    EXPECT_EQ(tether.title, "Tether");
    EXPECT_EQ(tether.keywords, Role::tether().keywords);
    // "secretary" is refused just like an unknown word, although secretary roles carry that
    // identifier: the short form is for sample roles only.
    for (const std::string text : {"\"secretary\"", "\"nobody\""}) {
        try {
            decodeJson<Role>(text);
            ADD_FAILURE() << text << " accepted";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
        }
    }
}

TEST(RoleTest, DamagedRoleIsRefused) {
    try {
        // The index is a string here, and the error's path must name the field that has the wrong
        // type.
        decodeJson<Role>(R"({"rawValue":"x","title":"t","responsibility":"r","keywords":[],"index":"0"})");
        ADD_FAILURE() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"index"});
    }
    try {
        decodeJson<Role>(R"({"rawValue":"x","title":"t","keywords":[],"index":0})");
        ADD_FAILURE() << "accepted";
    } catch (const DecodingError& error) {
        // For a missing key the name is found in the subject of the error.
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.subject(), "responsibility");
    }
    EXPECT_THROW(decodeJson<Role>(R"({"rawValue":"x","title":"t","responsibility":"r","keywords":[],"index":0,"unit":"技术部"})"),
                 DecodingError);
}

TEST(EmployeeAvatarTest, SupportsRobotsAndCharacters) {
    // The accepted ids are 0 to 18; 11 and 12 are tested so that no gap opens inside the range.
    const std::vector<std::pair<std::int64_t, bool>> cases = {{-1, false}, {0, true},  {11, true},
                                                              {12, true},  {18, true}, {19, false}};
    for (const auto& [id, supported] : cases) EXPECT_EQ(EmployeeAvatar::supports(id), supported) << id;
    EXPECT_EQ(EmployeeAvatar::pokemon[2].asset, "pikachu");
}

TEST(EmployeeAccessTest, RawValuesAndLabels) {
    EXPECT_EQ(employeeAccessRawValues.value("workspace-write"), EmployeeAccess::workspaceWrite);
    // The lookup is case-sensitive and gives an empty result for an unknown text instead of
    // throwing.
    EXPECT_EQ(employeeAccessRawValues.value("Read-only"), std::nullopt);
    EXPECT_EQ(rawValue(EmployeeAccess::readOnly), "read-only");
    EXPECT_EQ(label(EmployeeAccess::readOnly), "只读");
    EXPECT_EQ(label(EmployeeAccess::workspaceWrite), "工作区读写");
}

}  // namespace
}  // namespace brivel
