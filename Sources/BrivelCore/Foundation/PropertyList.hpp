#pragma once

#include <optional>
#include <string>
#include <string_view>

// Property lists, binary or XML, read with libplist.
namespace brivel::PropertyList {

// The text stored under `key` in a property list whose top level is a dictionary; nothing when the
// bytes are no property list, its top level is no dictionary or the value is no text.
std::optional<std::string> topLevelString(std::string_view bytes, const std::string& key);

}  // namespace brivel::PropertyList
