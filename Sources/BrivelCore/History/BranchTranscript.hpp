#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "BrivelCore/Workspace/BranchHistory.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

namespace brivel {

// The whole conversation of a chat branch as rows to pack: the turns inherited from the sessions it
// was forked from, then its own.
struct BranchTranscript {
    std::vector<BranchHistory::Exchange> rows;  // oldest first
    std::size_t inheritedCount = 0;             // leading rows that come from ancestors
    std::size_t depth = 1;                      // 1 plus the ancestor segments included
    bool incomplete = false;                    // the fork chain could not be followed to its root

    // A branch without a forked past: its own turns, masked, the first one starting the
    // conversation and later ones where they started a new line.
    explicit BranchTranscript(std::span<const SavedTurn> local);

    // The ancestors' prefixes (root first, used as given) joined with the masked local turns; where
    // a segment begins with rows that end what came before, those rows appear once.
    BranchTranscript(std::span<const SavedTurn> local, const std::vector<std::vector<SavedTurn>>& parents,
                     bool incomplete);

    std::size_t localCount() const { return rows.size() - inheritedCount; }

    // The inherited rows and the first `count` own rows, packed; none when `count` is out of range.
    std::optional<BranchHistory> history(std::ptrdiff_t count) const;
};

}  // namespace brivel
