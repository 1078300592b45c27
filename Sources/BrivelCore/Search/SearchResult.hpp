#pragma once

#include <cstdint>
#include <vector>

#include "BrivelCore/Workspace/SearchHit.hpp"

namespace brivel {

// What one team search found.
struct SearchResult {
    std::vector<SearchHit> hits;  // ranked, without repeats
    std::int64_t checked = 0;     // transcript files actually scanned
    std::int64_t total = 0;       // transcript files that were candidates
};

}  // namespace brivel
