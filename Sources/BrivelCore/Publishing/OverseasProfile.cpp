/*
 * Decides whether an outlet is overseas by looking it up in the fixed outlet list, and builds the
 * one-line label of a channel.
 */
#include "BrivelCore/Publishing/OverseasProfile.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

bool OverseasProfile::overseas(Outlet outlet) {
    return std::find(outlets.begin(), outlets.end(), outlet.value) != outlets.end();
}

std::string OverseasProfile::label(std::string_view profile, std::string_view displayName, std::string_view userName) {
    // Control characters go before the cut, so they use up none of the 120 characters.
    std::u32string shown = Text::codePoints(displayName);
    std::erase_if(shown, [](char32_t c) { return Text::isControl(c); });
    return std::string(profile) + " · " + Text::characterPrefix(Text::utf8(shown), 120) + " [" + std::string(userName) +
           "]";
}

}  // namespace brivel
