/*
 * Decides whether a run gets an offer of earlier conversations: a continuation gets none, any
 * other demand gets a discovery filled from one ConversationScope.
 */
#include "BrivelCore/Memory/EarlierConversations.hpp"

#include "BrivelCore/Memory/ConversationScope.hpp"
#include "BrivelCore/Memory/MemoryDemand.hpp"

namespace brivel {

std::optional<ConversationDiscovery> earlierConversations(const Assignment& assignment, const std::string& directory,
                                                          const std::filesystem::path& database) {
    const MemoryDemand demand = memoryDemand(assignment);
    if (demand == MemoryDemand::continuation) return std::nullopt;
    ConversationScope scope(assignment.role.id(), assignment.role.duty(), directory);
    ConversationDiscovery discovery;
    discovery.history = demand == MemoryDemand::history;
    // found and reference are read from the scope only after hint() has run on it, so keep this
    // order.
    discovery.hint = scope.hint(assignment, database);
    discovery.found = !scope.initial.empty();
    discovery.reference = scope.token();
    return discovery;
}

}  // namespace brivel
