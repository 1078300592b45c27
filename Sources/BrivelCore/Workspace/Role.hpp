#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Department.hpp"

namespace brivel {

// The identity card of one AI employee. Roles are one and the same member when their identifiers
// are equal, whatever their other fields say: an edited employee keeps its state under its role.
struct Role {
    std::string rawValue;        // the identifier: an upper-case UUID text for hired employees
    std::string title;           // the name as shown and addressed
    std::string responsibility;  // the job text
    std::vector<std::string> keywords;
    std::int64_t index = 0;  // the avatar picture; also the roster place of a member without a position
    std::optional<Department> unit;  // absent: `department()` infers it

    const std::string& id() const { return rawValue; }

    // `unit`, else the department inferred from the title, the job text and the keywords.
    Department department() const;
    // The names a member answers to in chat: the title, and the job text when it differs.
    std::vector<std::string> callNames() const;
    // The duty word that introduces the member ("销售", "研发", "秘书", "成员", ...).
    std::string duty() const;
    // The name without its duty part ("销售-小王" gives "小王").
    std::string shortName() const;
    // The title a new product member gets; a member of that title is of the product duty and is
    // called by the whole title.
    static constexpr std::string_view productManagerTitle = "产品经理";

    // The template secretary: "secretary", titled "秘书", avatar 5.
    static const Role& secretary();
    // The secretary with the user's name and picture. Throws ClientError "请选择头像。" for an
    // unknown avatar, then "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。" for a bad name.
    static Role secretary(std::string_view name, std::int64_t avatar);
    // The built-in secretary that a team of an earlier release starts with (avatar 13).
    static const Role& firstSecretary();

    // The twelve sample roles of the demonstration team, in index order.
    static const std::vector<Role>& allCases();
    static const Role& probe();
    static const Role& bench();
    static const Role& rover();
    static const Role& relay();
    static const Role& grip();
    static const Role& checkup();
    static const Role& tutor();
    static const Role& hub();
    static const Role& forge();
    static const Role& sieve();
    static const Role& tether();
    static const Role& parcel();

    friend bool operator==(const Role& a, const Role& b) { return a.rawValue == b.rawValue; }
    friend std::strong_ordering operator<=>(const Role& a, const Role& b) { return a.rawValue <=> b.rawValue; }

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("rawValue", self.rawValue);
        field("title", self.title);
        field("responsibility", self.responsibility);
        field("keywords", self.keywords);
        field("index", self.index);
        field("unit", self.unit);
    }
};

void fromJson(const Json& json, Role& role);

}  // namespace brivel

template <>
struct std::hash<brivel::Role> {
    std::size_t operator()(const brivel::Role& role) const noexcept { return std::hash<std::string>()(role.rawValue); }
};
