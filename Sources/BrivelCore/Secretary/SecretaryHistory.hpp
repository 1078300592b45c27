#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivel {

// The secretary's look-up of earlier conversations for one turn: which sessions it may read and
// whether it may only continue those by their full id.
struct SecretaryHistory {
    std::optional<std::vector<std::string>> sessions;
    bool restricted = false;

    bool operator==(const SecretaryHistory&) const = default;
};

}  // namespace brivel
