#include "BrivelCore/History/BranchTranscript.hpp"

#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

BranchTranscript::BranchTranscript(std::span<const SavedTurn> local) {
    rows.reserve(local.size());
    for (const SavedTurn& turn : local) {
        BranchHistory::Exchange row{SessionCatalog::clean(turn.user), SessionCatalog::clean(turn.reply), std::nullopt};
        if (rows.empty() || turn.branchStart) row.start = true;
        rows.push_back(std::move(row));
    }
}

std::optional<BranchHistory> BranchTranscript::history(std::ptrdiff_t count) const {
    if (count < 0 || static_cast<std::size_t>(count) > localCount()) return std::nullopt;
    return BranchHistory::packed(std::span(rows).first(inheritedCount + static_cast<std::size_t>(count)));
}

}  // namespace brivel
