#pragma once

// Turn and item records as the Codex app server writes them, for tests of what is read from them.
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel::testing {

inline Json userItem(const std::string& id, const std::string& text) {
    return JsonObject{{"type", "userMessage"}, {"id", id},
                      {"content", Json::Array{JsonObject{{"type", "text"}, {"text", text}, {"text_elements", Json::Array{}}}}}};
}

inline Json agentItem(const std::string& id, const std::string& text, std::optional<std::string> phase = "final_answer") {
    JsonObject item{{"type", "agentMessage"}, {"id", id}, {"text", text}};
    if (phase) item.set("phase", *phase);
    return item;
}

// A turn of one user message and one final answer, ids derived from the turn's.
inline JsonObject turn(const std::string& id, const std::string& status = "completed", const std::string& said = "问",
                       const std::string& answered = "答") {
    JsonObject turn{{"id", id}, {"status", status}, {"itemsView", "full"},
                    {"items", Json::Array{userItem(id + "-u", said), agentItem(id + "-a", answered)}}};
    if (status == "completed") turn.set("completedAt", 1798734047);
    return turn;
}

}  // namespace brivel::testing
