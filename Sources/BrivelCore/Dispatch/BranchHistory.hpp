#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The packed history of a chat branch, sent along with a work order.
struct BranchHistory {
    struct Exchange {
        std::string user;
        std::string reply;
        std::optional<bool> start;  // true on the first exchange of a conversation

        bool operator==(const Exchange&) const = default;
    };

    std::vector<Exchange> exchanges;  // what is sent, oldest first
    bool clipped = false;             // exchanges were left out or shortened
    std::optional<std::vector<Exchange>> archive;  // every exchange unshortened; present exactly when clipped

    // The complete history either way.
    const std::vector<Exchange>& all() const { return archive ? *archive : exchanges; }

    bool operator==(const BranchHistory&) const = default;
};

// {"user", "reply", "start" (left out when absent)}.
Json toJson(const BranchHistory::Exchange& exchange);
void fromJson(const Json& json, BranchHistory::Exchange& exchange);
// {"exchanges", "clipped", "archive" (left out when absent)}.
Json toJson(const BranchHistory& history);
void fromJson(const Json& json, BranchHistory& history);

}  // namespace brivel
