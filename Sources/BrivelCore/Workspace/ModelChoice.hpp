#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// An engine with an optional model identifier; absent means the tool's own default.
struct ModelChoice {
    Engine engine = Engine::codex;
    std::optional<std::string> id;

    // The engine's display name, " · ", then the identifier or "默认".
    std::string label() const;

    bool operator==(const ModelChoice&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("engine", self.engine);
        field("id", self.id);
    }
};

}  // namespace brivel
