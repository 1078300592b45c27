#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Json.hpp"

// Reading the replies of outside services, which are input: every member is looked at by its
// type and nothing is trusted beyond it.
namespace brivel::ReplyValues {

// The body's top level when it parses as a JSON object.
std::optional<Json::Object> object(std::string_view body);
// A JSON number with an integral value in the 64-bit range ("7", "7.0", "7e0").
std::optional<std::int64_t> integer(const Json* value);
std::optional<std::int64_t> integer(const Json::Object& object, std::string_view key);
const std::string* text(const Json::Object& object, std::string_view key);
std::optional<bool> boolean(const Json::Object& object, std::string_view key);
const Json::Object* member(const Json::Object& object, std::string_view key);

}  // namespace brivel::ReplyValues
