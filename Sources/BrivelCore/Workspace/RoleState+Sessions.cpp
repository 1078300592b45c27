/*
 * Swaps a member between tool sessions: one is live in the state's own fields, the others are
 * parked under their engine and folder. `move` does the swap, while `seat` and `chatSeat` apply it
 * to a copy, so the member itself keeps its engine and session. `startOver` forgets live and
 * parked sessions alike.
 */
#include "BrivelCore/Workspace/RoleState.hpp"

#include <algorithm>

namespace brivel {

namespace {

// With nothing parked the field is absent, never an empty list, so two such states compare equal.
void store(std::optional<std::vector<ParkedSession>>& parked, std::vector<ParkedSession> sessions) {
    if (sessions.empty()) {
        parked.reset();
    } else {
        parked = std::move(sessions);
    }
}

}  // namespace

void RoleState::move(Engine engine, const std::optional<std::string>& directory) {
    // Leaves before anything is touched, so a move to the same place keeps write access.
    if (engine == this->engine && directory == this->directory) return;
    std::vector<ParkedSession> sessions = this->sessions();

    // A session held while no folder is bound has nowhere to be parked: it is dropped.
    if (this->directory) {
        // An older entry for the pair being left goes first, so the push below cannot make a
        // duplicate.
        std::erase_if(sessions, [&](const ParkedSession& session) {
            return session.engine == this->engine && session.directory == *this->directory;
        });
        if (thread_ || linkedSource_) {
            sessions.push_back(ParkedSession{this->engine, *this->directory, thread_, linkedSource_, syncedTurn,
                                             readMemory, owedMemory});
        }
    }

    std::optional<ParkedSession> taken;
    if (directory) {
        const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const ParkedSession& session) {
            return session.engine == engine && session.directory == *directory;
        });
        if (found != sessions.end()) {
            // The entry leaves the list as it becomes live, so a session is not both live and
            // parked.
            taken = std::move(*found);
            sessions.erase(found);
        }
    }

    store(parked, std::move(sessions));
    this->engine = engine;
    this->directory = directory;
    writeEnabled = false;

    // The observers clear the memory marks; the session taken back brings its own afterwards.
    setThread(taken ? taken->thread : std::nullopt);
    setLinkedSource(taken ? taken->source : std::nullopt);
    syncedTurn = taken ? taken->syncedTurn : std::nullopt;
    readMemory = taken ? taken->readMemory : std::nullopt;
    owedMemory = taken ? taken->owedMemory : std::nullopt;
}

RoleState RoleState::seat(Engine engine) const {
    RoleState seat = *this;
    if (engine != this->engine) {
        seat.move(engine, directory);
        // `move` has just revoked write access; this restores the member's own, with absent turned
        // into false.
        seat.writeEnabled = writeEnabled == true;
    }
    return seat;
}

RoleState RoleState::chatSeat(const std::optional<ModelChoice>& choice) const {
    if (!choice || choice->engine == engine) return *this;
    RoleState chat = seat(choice->engine);
    const auto backups = this->backups();
    const bool granted = std::any_of(backups.begin(), backups.end(), [&](const BackupEngine& backup) {
        return backup.engine == choice->engine && backup.write;
    });
    // This can only take access away: a backup entry with `write` set does not lift a read-only
    // member, since the seat carried over the member's own permission.
    if (!granted) chat.writeEnabled = false;
    return chat;
}

void RoleState::startOver(std::int64_t turn) {
    setThread(std::nullopt);
    setLinkedSource(std::nullopt);
    if (!directory) return;
    if (parked) {
        std::vector<ParkedSession> sessions = std::move(*parked);
        // Compares the folder alone, so the sessions of other engines there go too.
        std::erase_if(sessions, [&](const ParkedSession& session) { return session.directory == *directory; });
        store(parked, std::move(sessions));
    }
    if (!freshStart) freshStart.emplace();
    (*freshStart)[*directory] = turn;
}

bool RoleState::hasSession(Engine engine, const std::optional<std::string>& directory) const {
    if (!directory || !parked) return false;
    return std::any_of(parked->begin(), parked->end(), [&](const ParkedSession& session) {
        return session.engine == engine && session.directory == *directory;
    });
}

}  // namespace brivel
