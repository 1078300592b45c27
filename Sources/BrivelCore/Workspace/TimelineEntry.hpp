#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// Who speaks in the user's own talk with a tool: the name a turn without a member is shown under,
// and the writer of the project memory that such talks leave as outside notes.
inline constexpr std::string_view directTalkName = "直接对话";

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
