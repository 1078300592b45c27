/*
 * Picks the direct turns that a member's session on one engine has not seen and passes them to
 * DirectTalk for the excerpt. Without a session, or without a completed run of it in the same
 * folder, all the given turns are passed on.
 */
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Memory/DirectTalk.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::optional<DirectTalk> Workspace::directTalk(const Role& role, Engine engine,
                                                const std::vector<ToolTurn>& turns) const {
    if (!live_) return std::nullopt;
    const auto state = roles.find(role);
    if (state == roles.end() || !state->second.directory) return std::nullopt;
    const std::string& folder = *state->second.directory;
    const RoleState seat = state->second.seat(engine);

    // The session has seen everything up to its last completed run; a stopped run proves nothing.
    std::optional<Date> since;
    if (const auto& session = seat.thread()) {
        for (auto record = runs.rbegin(); record != runs.rend(); ++record) {
            if (record->employeeID == role.rawValue && record->directory == folder && record->engine == engine &&
                record->thread == session && record->outcome == RunRecord::Outcome::completed) {
                // The start is the cut, so turns held while the run was going are kept: for a run
                // from 10:00 to 10:20, a turn at 10:10 still counts as unseen. The finish stands
                // in when no start was recorded.
                since = record->started.value_or(record->finished);
                break;
            }
        }
    }
    if (!since) return DirectTalk::excerpt(turns);
    std::vector<ToolTurn> kept;
    for (const auto& turn : turns) {
        if (turn.date > *since) kept.push_back(turn);
    }
    return DirectTalk::excerpt(kept);
}

}  // namespace brivel
