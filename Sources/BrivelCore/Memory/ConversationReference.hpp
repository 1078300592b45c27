#pragma once

#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

// A catalogued tool conversation chosen as a reference for a task, a secretary exchange or a hit.
struct ConversationReference {
    std::string id;  // the session's stored identifier: engine text, ":" and the tool's session id
    std::string title;
    std::string project;
    Engine engine = Engine::codex;

    bool operator==(const ConversationReference&) const = default;
};

// {"id", "title", "project", "engine"}, all required.
Json toJson(const ConversationReference& reference);
void fromJson(const Json& json, ConversationReference& reference);

}  // namespace brivel
