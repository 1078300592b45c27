#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// One numbered turn of a project's timeline: a direct turn of the user with a tool, or a turn of
// a member in the project.
struct TimelineEntry {
    std::int64_t id = 0;  // 1 for the oldest entry, then counting up
    std::optional<Date> date;           // absent for a member turn without a run record
    std::optional<std::string> member;  // the member's title; absent for a direct turn
    std::optional<Engine> engine;       // absent for a member turn without a run record
    std::string user;                   // what the user said, or the member's instruction
    std::string reply;
    std::optional<std::vector<std::string>> files;  // a member turn's recorded files

    bool operator==(const TimelineEntry&) const = default;
};

}  // namespace brivel
