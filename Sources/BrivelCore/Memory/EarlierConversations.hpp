#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "BrivelCore/Runner/AgentRun.hpp"

namespace brivel {

struct Assignment;

// The member's own earlier conversations that a run of the order in `directory` may offer, looked
// up in the team database `database` before the run; none for a bare go-ahead. Never throws.
std::optional<ConversationDiscovery> earlierConversations(const Assignment& assignment, const std::string& directory,
                                                          const std::filesystem::path& database);

}  // namespace brivel
