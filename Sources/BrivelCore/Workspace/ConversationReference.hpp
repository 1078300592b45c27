#pragma once

#include <functional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

struct CatalogEntry;

// A catalogued tool conversation chosen as a reference for a task, a secretary exchange or a hit.
struct ConversationReference {
    std::string id;  // the session's stored identifier: engine text, ":" and the tool's session id
    std::string title;
    std::string project;
    Engine engine = Engine::codex;

    ConversationReference() = default;
    ConversationReference(std::string id, std::string title, std::string project, Engine engine)
        : id(std::move(id)), title(std::move(title)), project(std::move(project)), engine(engine) {}
    // The catalogued session as it is now: its identifier, title, folder and engine.
    // Defined with the catalogue (History/ConversationReference+Catalog.cpp).
    explicit ConversationReference(const CatalogEntry& entry);

    bool operator==(const ConversationReference&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("title", self.title);
        field("project", self.project);
        field("engine", self.engine);
    }
};

}  // namespace brivel

// Equal references hash equally, so they can be kept in sets.
template <>
struct std::hash<brivel::ConversationReference> {
    std::size_t operator()(const brivel::ConversationReference& reference) const noexcept {
        std::size_t seed = 0;
        for (const std::string_view part :
             {std::string_view(reference.id), std::string_view(reference.title), std::string_view(reference.project),
              brivel::rawValue(reference.engine)})
            seed ^= std::hash<std::string_view>()(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
