#pragma once

#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {

// The router's answer to a message: one work order per recipient, or a sentence to show instead
// of sending. Never stored.
struct RouteDecision {
    struct Dispatch {
        std::vector<Assignment> orders;
        bool operator==(const Dispatch&) const = default;
    };
    struct Clarify {
        std::string text;
        bool operator==(const Clarify&) const = default;
    };

    std::variant<Dispatch, Clarify> value;

    bool operator==(const RouteDecision&) const = default;
};

}  // namespace brivel
