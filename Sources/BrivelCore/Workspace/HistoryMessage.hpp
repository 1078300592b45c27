#pragma once

#include <string>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// One user or agent message of a Codex turn; `text` is never empty.
struct HistoryMessage {
    std::string id;  // the item it came from
    bool user = false;
    std::string text;

    bool operator==(const HistoryMessage&) const = default;
};

// {"id", "user", "text"}.
Json toJson(const HistoryMessage& message);

}  // namespace brivel
