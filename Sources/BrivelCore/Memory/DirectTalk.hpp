#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/History/ToolTurn.hpp"

namespace brivel {

// A bounded excerpt of what the user did directly with the agent tools in a member's project
// folder, newest turns kept, for the prompt of the member's next run.
struct DirectTalk {
    // One turn as the prompt shows it; texts already shortened.
    struct Row {
        std::string date;  // ISO 8601 in UTC
        std::string tool;  // the engine's stored form
        std::string user;
        std::string reply;

        bool operator==(const Row&) const = default;
    };

    std::vector<Row> rows;      // oldest first
    std::int64_t omitted = 0;  // given turns not among the rows

    // The newest turns within the budget (the newest always); none when no turn is given.
    static std::optional<DirectTalk> excerpt(const std::vector<ToolTurn>& turns);

    std::int64_t count() const { return static_cast<std::int64_t>(rows.size()); }

    // The prompt section.
    std::string background() const;

    bool operator==(const DirectTalk&) const = default;
};

// "另有 N 轮更早的未列出。": the note of a conversation excerpt (the direct talk, a hand-off) that
// leaves out `count` older turns.
std::string olderTurnsLeftOut(std::int64_t count);

// {"date", "reply", "tool", "user"}: the row as the prompt's JSON holds it.
Json toJson(const DirectTalk::Row& row);

}  // namespace brivel
