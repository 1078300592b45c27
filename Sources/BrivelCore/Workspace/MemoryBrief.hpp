#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/ProjectMemory.hpp"

namespace brivel {

// The project memory an employee's next run is shown: the unread items of its folder that it may
// see, newest first within a byte budget, and its own still-open progress and todo items. The
// run finisher takes `through` and `owed` as the session's new read mark and owed list.
struct MemoryBrief {
    std::vector<ProjectMemory> items;  // shown, ascending `seq`
    std::vector<ProjectMemory> own;    // the member's open items not already among `items`
    std::vector<std::int64_t> owed;    // still owed after this brief (the unfitted and the held), ascending
    std::vector<std::int64_t> held;    // unread items the caller asked to skip this time
    std::int64_t through = 0;          // the last item number of the workspace when it was made

    // Selects the newest unread items that fit: all but progress within 8000 bytes of cost, then
    // progress items within 12000 in all; each item costs its text's UTF-8 bytes plus 160.
    MemoryBrief(const std::vector<ProjectMemory>& unread, const std::vector<ProjectMemory>& own,
                std::vector<std::int64_t> held, std::int64_t through);

    // The unread items that did not fit.
    std::int64_t omitted() const {
        return static_cast<std::int64_t>(owed.size()) - static_cast<std::int64_t>(held.size());
    }

    // The prompt section; empty when there is nothing to show.
    std::string background() const;

    bool operator==(const MemoryBrief&) const = default;
};

}  // namespace brivel
