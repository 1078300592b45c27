#pragma once

// Text helpers shared by the secretary's source files; not for use elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Regex.hpp"

namespace brivel::routing {

// A pattern built from a name or keyword, compiled on its first use and kept: the roster's names
// are sought in every message, many times over. Thread-safe.
Regex pattern(const std::string& source, bool caseInsensitive);

// White space and line breaks, zero-width space, the byte-order mark and ":", "：", ",", "，",
// "、", ";", "；": what ends a mention name and is trimmed from its body.
bool isSeparator(char32_t c);
std::string trimmedOfSeparators(std::string_view text);

// Whether the text holds a character that is neither white space nor a line break.
bool holdsNonBlank(std::string_view text);

// The first and last code points of a text (U+FFFD for an ill-formed end); 0 for an empty text.
char32_t firstCodePoint(std::string_view text);
char32_t lastCodePoint(std::string_view text);

// A whole decimal integer: an optional "+" or "-", then ASCII digits only; none otherwise.
std::optional<std::int64_t> wholeNumber(std::string_view text);

}  // namespace brivel::routing
