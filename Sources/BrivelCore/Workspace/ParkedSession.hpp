#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// A member's tool session put aside when it moved to another engine or folder, kept to be taken
// back when it returns. Equal when all seven fields are (absent equals only absent).
struct ParkedSession {
    Engine engine = Engine::codex;
    std::string directory;
    std::optional<UUID> thread;
    std::optional<UUID> source;  // the linked outside conversation
    std::optional<std::string> syncedTurn;
    std::optional<std::int64_t> readMemory;
    std::optional<std::vector<std::int64_t>> owedMemory;

    bool operator==(const ParkedSession&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("engine", self.engine);
        field("directory", self.directory);
        field("thread", self.thread);
        field("source", self.source);
        field("syncedTurn", self.syncedTurn);
        field("readMemory", self.readMemory);
        field("owedMemory", self.owedMemory);
    }
};

}  // namespace brivel
