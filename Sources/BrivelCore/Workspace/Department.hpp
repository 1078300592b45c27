#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The four departments of a team.
enum class Department { hr, engineering, marketing, other };

// The stored and JSON form.
inline constexpr RawValues<Department, 4> departmentRawValues("Department", {
    {Department::hr, "HR"},
    {Department::engineering, "技术"},
    {Department::marketing, "市场"},
    {Department::other, "其他"},
});
constexpr const auto& rawValues(Department) { return departmentRawValues; }

inline constexpr std::array<Department, 4> allDepartments = departmentRawValues.values();

inline std::string_view rawValue(Department department) { return departmentRawValues.rawValue(department); }

// The department's standing goal sentence, quoted by agent prompts.
std::string_view goals(Department department);

// The department a role description belongs to, by its job words; `other` when none applies.
Department inferDepartment(std::string_view text);
// The department a chat request asks for, or none.
std::optional<Department> departmentIntent(std::string_view text);

}  // namespace brivel
