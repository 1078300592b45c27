#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

namespace brivel {

namespace {

constexpr std::size_t ownLimit = 8;  // newest open items of the member listed apart

bool contains(const std::vector<std::int64_t>& numbers, std::int64_t seq) {
    return std::find(numbers.begin(), numbers.end(), seq) != numbers.end();
}

}  // namespace

std::optional<MemoryBrief> Workspace::memoryBrief(const Role& role, std::optional<Engine> engine,
                                                  const std::vector<std::int64_t>& skipping, bool includeOpen) const {
    if (!live_) return std::nullopt;
    const auto state = roles.find(role);
    if (state == roles.end() || !state->second.directory) return std::nullopt;

    const Engine chosen = engine.value_or(state->second.engine);
    const RoleState seat = state->second.seat(chosen);
    const std::int64_t mark = seat.readMemory.value_or(0);
    const std::vector<std::int64_t> owed = seat.owedMemory.value_or(std::vector<std::int64_t>());
    const std::optional<UUID>& session = seat.thread();

    auto unread = [&](const ProjectMemory& item) {
        // With mark 10 and owed {4}, items 4 and 11 are unread and 9 is not. An owed item counts
        // even if this session wrote it, since it was edited afterwards.
        if (item.seq <= mark) return contains(owed, item.seq);
        // Written in this very session: the session already knows it.
        return !(session && item.engine == chosen && item.thread == session);
    };

    std::vector<ProjectMemory> candidates;
    std::vector<ProjectMemory> own;
    std::vector<std::int64_t> held;
    for (const auto& item : visibleMemories(role)) {
        const bool skipped = contains(skipping, item.seq);
        if (unread(item)) {
            // Unread items the caller skips are reported by number, because they lie within
            // `through` without being in the brief.
            if (skipped) held.push_back(item.seq);
            else candidates.push_back(item);
        }
        if (includeOpen && !skipped && item.employeeID == role.rawValue &&
            (item.kind == ProjectMemory::Kind::progress || item.kind == ProjectMemory::Kind::todo)) {
            own.push_back(item);
        }
    }
    // The items come oldest first, so trimming the front keeps the newest: of 11, the first 3 go.
    if (own.size() > ownLimit) own.erase(own.begin(), own.end() - ownLimit);
    // Taken over all memories, including those this member cannot see.
    const std::int64_t through = memories.empty() ? 0 : memories.back().seq;
    return MemoryBrief(candidates, own, std::move(held), through);
}

}  // namespace brivel
