/*
 * Merges direct turns and the members' turns in one folder into a single list, ordered by date and
 * numbered from 1. The first overload collects the members' turns concurrently; the second works
 * only on the values handed to it.
 */
#include <algorithm>
#include <numeric>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::vector<TimelineEntry> Workspace::timeline(std::string_view folder, const std::vector<ToolTurn>& direct) const {
    // Each member's turns are gathered side by side; they only read the workspace.
    const std::vector<Role> roster = employees();
    // Sized before the loop, so each task writes its own element and the vector never reallocates.
    // The order follows the roster, whichever task ends first.
    std::vector<std::vector<MemberTurn>> found(roster.size());
    concurrentlyForEach(roster.size(), [&](std::size_t index) { found[index] = turns(roster[index], folder, true); });
    return timeline(direct, roster, std::move(found));
}

std::vector<TimelineEntry> Workspace::timeline(const std::vector<ToolTurn>& direct, const std::vector<Role>& roster,
                                               std::vector<std::vector<MemberTurn>> found) {
    std::vector<TimelineEntry> gathered;
    std::size_t count = direct.size();
    for (const auto& turns : found) count += turns.size();
    gathered.reserve(count);
    for (const ToolTurn& turn : direct) {
        gathered.push_back(TimelineEntry{0, turn.date, std::nullopt, turn.engine, turn.user, turn.reply, std::nullopt});
    }
    for (std::size_t index = 0; index < roster.size(); ++index) {
        const Role& role = roster[index];
        // `found` was taken by value, so its texts can be moved out. It must hold one list for
        // each roster position.
        for (MemberTurn& turn : found[index]) {
            TimelineEntry entry{0, std::nullopt, role.title, std::nullopt, std::move(turn.instruction),
                                std::move(turn.reply), std::nullopt};
            // Date, engine and files come from the run; a turn without one stays undated.
            if (turn.run) {
                entry.date = turn.run->finished;
                entry.engine = turn.run->engine;
                entry.files = std::move(turn.run->files);
            }
            gathered.push_back(std::move(entry));
        }
    }
    // Undated entries first; equal dates keep the gathering order (direct turns before members).
    // Their places are sorted, so that each entry moves only once.
    std::vector<std::size_t> order(gathered.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Stability is what keeps ties in gathering order: dates 5, none, 5, 2 give the places 1, 3,
    // 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return gathered[a].date.value_or(Date::distantPast()) < gathered[b].date.value_or(Date::distantPast());
    });
    std::vector<TimelineEntry> sorted;
    sorted.reserve(gathered.size());
    for (const std::size_t place : order) {
        sorted.push_back(std::move(gathered[place]));
        // The size already counts the entry just added, so numbering starts at 1.
        sorted.back().id = std::int64_t(sorted.size());
    }
    return sorted;
}

}  // namespace brivel
