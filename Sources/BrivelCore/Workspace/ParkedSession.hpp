#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Runner/Engine.hpp"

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
};

// "engine" and "directory" required; the other keys left out when absent.
Json toJson(const ParkedSession& session);
void fromJson(const Json& json, ParkedSession& session);

}  // namespace brivel
