#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

namespace brivel {

// What a reader on simdjson's on-demand front end found wrong in a text that is not JSON.
struct JsonRefusal {
    std::string reason;
};

// The strict reading that Json::parse applies, for a reader that keeps only part of a text
// (parseShaped): a value not kept is still visited whole and refused for whatever Json::parse
// refuses, but no string of it is unescaped into the parser's buffer and no number of it copied.
namespace jsoncheck {

// Json::parse refuses deeper nesting (the platform's decoder does); the limit also bounds the
// readers' recursion.
inline constexpr int maximumDepth = 512;
inline constexpr std::string_view tooDeep = "Too many nested arrays or dictionaries.";

inline void refuseOnError(simdjson::error_code error) {
    if (error != simdjson::SUCCESS) throw JsonRefusal{simdjson::error_message(error)};
}

// Whether the escapes of a string's body (between its quotes) are those that simdjson's
// unescaper takes: \" \\ \/ \b \f \n \r \t, and \u with four hex digits that name no surrogate,
// or a high surrogate followed at once by a \u escape of a low one. Its first pass has already
// checked the body's UTF-8 and refused raw control characters, so a body without a backslash
// always unescapes.
bool unescapes(std::string_view body);

// The key of a field, as unescaped_key() gives it: escapes are decoded into the parser's
// buffer only when the key holds one; else the view is of the key's own bytes.
std::string_view key(simdjson::ondemand::field& field);

// Checks a key without keeping it.
void checkKey(simdjson::ondemand::field& field);

// Checks `value`, inside a container at `depth`, as Json::parse reads it; throws JsonRefusal.
void checkValue(simdjson::ondemand::value value, int depth);

// A number's text, refused unless Json::parse takes it.
std::string_view checkedNumber(std::string_view token);
// A number value's token without the blanks that follow it, checked.
std::string_view numberToken(simdjson::ondemand::value& value);

}  // namespace jsoncheck

}  // namespace brivel
