/*
 * Works out what a member has to be told when it runs on an engine whose session may lack its
 * earlier work. handoff gathers the turns of its current project, and origin names the linked
 * session that an engine without linked history should catch up from. Both give none outside live
 * mode or for a member without a directory.
 */
#include <algorithm>

#include "BrivelCore/Dispatch/Handoff.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::optional<Handoff> Workspace::handoff(const Role& role, std::optional<Engine> engine,
                                          const std::optional<Assignment>& order,
                                          const std::optional<OriginHistory>& origin) const {
    if (!live_) return std::nullopt;
    const auto entry = roles.find(role);
    if (entry == roles.end() || !entry->second.directory) return std::nullopt;
    const RoleState seated = entry->second.seat(engine.value_or(entry->second.engine));

    std::vector<MemberTurn> turns = this->turns(entry->first, *seated.directory, false);
    // With session T on this engine, completed turns recorded under T are dropped, while turns
    // from another engine or another session stay. Without a session, the full list is handed
    // over.
    if (seated.thread()) {
        // The resumed session already holds what it answered itself.
        std::erase_if(turns, [&](const MemberTurn& turn) {
            return turn.run && turn.run->outcome == RunRecord::Outcome::completed && turn.run->engine == seated.engine &&
                   turn.run->thread == seated.thread();
        });
    }
    return Handoff::make(turns, order ? std::optional(order->instruction) : std::nullopt, origin);
}

std::optional<Workspace::OriginSource> Workspace::origin(const Role& role, Engine engine) const {
    if (!live_ || supportsLinkedHistory(engine)) return std::nullopt;
    const auto entry = roles.find(role);
    if (entry == roles.end() || !entry->second.directory) return std::nullopt;
    const RoleState& state = entry->second;

    // The current link comes first; failing that, a parked session counts only if its engine
    // supports linked history and it belongs to the present directory.
    std::optional<UUID> source = state.linkedSource();
    if (!source) {
        const auto parked = state.sessions();
        const auto found = std::find_if(parked.begin(), parked.end(), [&](const ParkedSession& session) {
            return supportsLinkedHistory(session.engine) && session.directory == *state.directory;
        });
        if (found != parked.end()) source = found->source;
    }
    if (!source) return std::nullopt;
    // The mark is read from the state seated on the target engine, where seatedState stores how
    // far the origin was already passed on.
    return OriginSource{*source, state.seat(engine).syncedTurn};
}

}  // namespace brivel
