#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

// One message that names or works on a product. Everything is fixed when the signal is made,
// except the two attribution flags. It has no stored or JSON form.
struct ProductSignal {
    std::optional<std::string> session;  // "Codex:<id>" for a tool turn; absent for the team's chats
    std::string key;   // the turn's key in its session, or the secretary turn's or event's identifier
    std::string tool;  // the engine's stored name, or "Brivel" for the team's chats
    std::optional<Date> date;
    std::string action;  // one of the action table's kinds of work, "推进" or "维护"
    bool byFolder = false;  // attributed through the project its session is filed under
    bool byReply = false;   // attributed to a local name through the tool's reply
    std::string excerpt;    // the first 160 characters of the cleaned message

    // The session (or "team"), ":" and the key.
    std::string id() const;

    bool operator==(const ProductSignal&) const = default;
};

}  // namespace brivel
