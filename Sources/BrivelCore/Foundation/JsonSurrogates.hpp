#pragma once

#include <string_view>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// Json::parse within `bounds`, except that half of a UTF-16 surrogate pair escaped alone ("\ud83d",
// as JavaScript writes a text cut inside a character) reads as U+FFFD instead of refusing the
// whole text.
Json parseReplacingLoneSurrogates(std::string_view text, const JsonBounds& bounds);

}  // namespace brivel
