#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

// One stored turn of a tool session: a `tool_turns` row. It has no JSON form; the three flags
// are not stored.
struct SavedTurn {
    std::string key;  // the turn's identifier within its session, unique per session
    bool branchStart = false;  // the turn starts a new line of conversation
    bool finalAnswer = false;  // the reply is the tool's final answer
    bool interimOnly = false;  // the reply holds only interim progress text
    std::string user;
    std::string reply;
    std::optional<Date> date;

    bool operator==(const SavedTurn&) const = default;
};

}  // namespace brivel
