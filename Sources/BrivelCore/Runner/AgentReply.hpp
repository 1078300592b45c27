#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Business/TokenUsage.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/MemoryUsage.hpp"

namespace brivel {

// What a finished agent run answered, in which tool session, with its token counts when the
// tool reported them.
struct AgentReply {
    std::optional<TokenUsage> usage;
    std::string text;
    UUID thread;
    MemoryUsage memoryUsage;  // the run's memory figures; zero until the run sets them

    AgentReply(std::string text, UUID thread, std::optional<TokenUsage> usage)
        : usage(std::move(usage)), text(std::move(text)), thread(thread) {}

    bool operator==(const AgentReply&) const = default;
};

}  // namespace brivel
