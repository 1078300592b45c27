/*
 * Ties the two access levels to a raw text and to a separate Chinese label for display.
 */
#pragma once

#include <array>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The write rights an employee's runs get.
enum class EmployeeAccess { readOnly, workspaceWrite };

inline constexpr RawValues<EmployeeAccess, 2> employeeAccessRawValues("EmployeeAccess", {
    {EmployeeAccess::readOnly, "read-only"},
    {EmployeeAccess::workspaceWrite, "workspace-write"},
});

// Written out by hand, so a new level must be added here as well as to the table above.
inline constexpr std::array<EmployeeAccess, 2> allEmployeeAccesses = {EmployeeAccess::readOnly,
                                                                       EmployeeAccess::workspaceWrite};

inline std::string_view rawValue(EmployeeAccess access) { return employeeAccessRawValues.rawValue(access); }

// "只读", "工作区读写".
inline std::string_view label(EmployeeAccess access) {
    // Any value other than `workspaceWrite` is labelled read-only, so a new level would need its
    // own case here.
    return access == EmployeeAccess::workspaceWrite ? "工作区读写" : "只读";
}

}  // namespace brivel
