#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// One user or agent message of a Codex turn.
struct HistoryMessage {
    std::string id;  // the item the message came from
    bool user = false;
    std::string text;  // never empty

    bool operator==(const HistoryMessage&) const = default;
};

// {"id", "user", "text"}; never decoded.
Json toJson(const HistoryMessage& message);

// One page of a Codex thread's messages, oldest first, with the cursor of the next, older page.
struct HistoryPage {
    std::vector<HistoryMessage> messages;
    std::optional<std::string> next;

    // Reads one "thread/turns/list" result, whose turns come newest first. With `finalOnly` only
    // the agent's final answers are kept. Throws ClientError "无法解析会话记录" when the result
    // holds no turn list.
    HistoryPage(const Json& result, bool finalOnly);

    bool operator==(const HistoryPage&) const = default;
};

}  // namespace brivel
