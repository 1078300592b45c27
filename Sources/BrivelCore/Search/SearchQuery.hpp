#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A chat message turned into search terms. So far only the cleaning of a message is here.
struct SearchQuery {
    // The filler phrases blanked out of a message before it is split into terms, in list order.
    static const std::vector<std::string>& filler();

    // The message trimmed, then every filler phrase and every call name of the secretary longer
    // than one character replaced by one blank, longest first (filler before names at equal
    // length). The result is not trimmed again.
    static std::string topic(std::string_view text, const Role& secretary);
};

}  // namespace brivel
