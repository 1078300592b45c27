/*
 * Changes the engine, folder or linked conversation that a member's session works with. The
 * per-member methods share a guard: they do nothing for the demo team, an unknown member or a
 * member with a run in progress, so a running session is not changed under its run. Changes are
 * made in place in the member's RoleState and noted in its history. Linking goes through the
 * folder change when the member has to move, while reconnecting walks the whole roster without
 * that guard.
 */
#include "BrivelCore/Workspace/HistoryThread.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

std::string lowerText(const UUID& id) { return Text::lowercased(id.text()); }

}  // namespace

void Workspace::configure(const Role& role, Engine engine, bool reset) {
    const auto entry = roles.find(role);
    if (!live_ || entry == roles.end() || entry->second.current) return;
    RoleState& state = entry->second;
    // Choosing the engine already in use adds no history line unless a reset is asked for.
    if (!reset && engine == state.engine) return;

    state.move(engine, state.directory);
    auto backups = state.backups();
    // The member's own engine must not also be its backup: with backups B and C, changing to B
    // leaves only C.
    std::erase_if(backups, [&](const BackupEngine& backup) { return backup.engine == engine; });
    state.setBackups(std::move(backups));
    // The log size is the index the next event will get: with 12 events it is 12, so events 0 to
    // 11 lie before the new start.
    if (reset) state.startOver(static_cast<std::int64_t>(events.size()));
    // Read after the move and the reset, so the line tells what the next run will find, not what
    // the member had before.
    const char* next = state.thread() ? "继续原会话" : state.linkedSource() ? "下次从原对话开分支" : "下次将新建会话";
    state.history.push_back(std::string(rawValue(engine)) + " · " + next);
}

bool Workspace::bind(const Role& role, const std::optional<std::string>& directory) {
    const auto entry = roles.find(role);
    if (!live_ || entry == roles.end() || entry->second.current) return false;
    RoleState& state = entry->second;
    // Two empty folders compare equal, so unbinding an unbound member succeeds without a history
    // line.
    if (state.directory == directory) return true;

    state.move(state.engine, directory);
    auto backups = state.backups();
    for (auto& backup : backups) backup.write = false;
    state.setBackups(std::move(backups));
    state.retry.reset();
    state.history.push_back(directory ? "绑定项目：" + *directory : "已解绑项目");
    // The finished topics were those of the old folder.
    completed_.erase(role);
    // Has to follow both the move and the erase: old reports count only when they match the folder
    // now bound, and the rebuild appends to whatever sets are still there.
    restoreTopics(role);
    return true;
}

bool Workspace::link(const HistoryThread& conversation, const Role& role, DirectoryChoice directoryChoice) {
    const auto entry = roles.find(role);
    if (!live_ || entry == roles.end()) return false;
    const RoleState& state = entry->second;
    if (state.isCached() || !supportsLinkedHistory(state.engine) || state.current || !state.pending.empty()) {
        return false;
    }
    // Copied before `bind`, which changes this same state; afterwards the old thread could no
    // longer be named in the history.
    const std::optional<UUID> earlierThread = state.thread();

    const bool elsewhere = !state.directory || *state.directory != conversation.directory;
    bool moveToSource = directoryChoice == DirectoryChoice::useSource && elsewhere;
    if (!moveToSource) {
        // Already linked, or the conversation is the member's own thread: a success that leaves
        // the session as it is. A requested move to another folder skips this test.
        if (state.linkedSource() == conversation.id || state.thread() == conversation.id) return true;
        // An unbound member has no folder to keep or to match, so it takes the conversation's
        // folder whatever the choice was.
        if (!state.directory) {
            moveToSource = true;
        } else if (elsewhere && directoryChoice != DirectoryChoice::keepProject) {
            return false;
        }
    }
    if (moveToSource && !bind(role, conversation.directory)) return false;

    RoleState& linked = roles.find(role)->second;
    if (earlierThread) linked.history.push_back("旧员工会话（保留）：" + lowerText(*earlierThread));
    linked.startOver(static_cast<std::int64_t>(events.size()));
    linked.setLinkedSource(conversation.id);
    linked.retry.reset();
    linked.history.push_back("关联 Codex · " + lowerText(conversation.id) + "\n原对话目录：" + conversation.directory +
                             "\n项目工作目录：" + linked.directory.value_or(""));
    return true;
}

void Workspace::reconnect(bool dropOrigins) {
    for (auto& [role, state] : roles) {
        state.setThread(std::nullopt);
        if (dropOrigins) state.setLinkedSource(std::nullopt);
        // These marks describe what the cleared session had taken in, so they cannot outlive it.
        state.syncedTurn.reset();
        state.readMemory.reset();
        state.owedMemory.reset();
        std::vector<ParkedSession> origins;
        if (!dropOrigins) {
            for (const auto& session : state.sessions()) {
                if (!session.source) continue;
                // Only three fields are copied, so the rest of the old session is left behind.
                // Sessions without a source are skipped above: of three with one linked, one entry
                // remains.
                ParkedSession origin;
                origin.engine = session.engine;
                origin.directory = session.directory;
                origin.source = session.source;
                origins.push_back(std::move(origin));
            }
        }
        if (origins.empty()) {
            state.parked.reset();
        } else {
            state.parked = std::move(origins);
        }
    }
}

}  // namespace brivel
