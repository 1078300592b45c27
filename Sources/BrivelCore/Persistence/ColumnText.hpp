#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"

// How the team database writes values as column text: every parameter is text or NULL, and
// SQLite's column affinity stores numbers where the column is declared INTEGER or REAL.
namespace brivel::ColumnText {

inline std::string integer(std::int64_t value) { return std::to_string(value); }
inline std::string flag(bool value) { return value ? "1" : "0"; }
// Seconds since 1970-01-01 00:00 UTC, fractions kept; REAL columns store the number.
inline std::string date(Date value) { return Date::decimalText(value.timeIntervalSince1970()); }
inline std::optional<std::string> date(const std::optional<Date>& value) {
    return value ? std::optional<std::string>(date(*value)) : std::nullopt;
}
inline std::optional<std::string> uuid(const std::optional<UUID>& value) {
    return value ? std::optional<std::string>(value->text()) : std::nullopt;
}

// `employees.name_key`: names are unique regardless of case.
inline std::string nameKey(const Role& role) { return Text::lowercased(role.title); }
// `employees.position`: the roster place, else the avatar index that placed old members.
inline std::int64_t position(const Role& role, const RoleState& state) { return state.position.value_or(role.index); }

}  // namespace brivel::ColumnText
