#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/BackupEngine.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/ParkedSession.hpp"
#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

// One member's state: engine, project folder, tool session, runs and history lines.
class RoleState {
public:
    // Tool sessions put aside when the member moved; read them through `sessions()`.
    std::optional<std::vector<ParkedSession>> parked;
    // The highest project-memory number given to the current tool session (absent counts as 0).
    std::optional<std::int64_t> readMemory;
    // Memory items at or below that mark held back from the current session and still owed to it.
    std::optional<std::vector<std::int64_t>> owedMemory;
    // Backup engines in order of preference; read and write them through `backups()`.
    std::optional<std::vector<BackupEngine>> backupList;
    std::optional<std::string> handbook;
    std::optional<std::string> lead;  // the identifier of the role this member reports to
    // Per project folder: the number of group events when the session there was started over.
    std::optional<std::map<std::string, std::int64_t>> freshStart;
    std::optional<std::int64_t> position;  // roster position
    std::optional<bool> cached;            // true: kept in the cache area, never dispatched
    Engine engine = Engine::codex;
    std::optional<std::string> directory;  // the project folder the member is bound to
    std::optional<bool> writeEnabled;      // true: may write in that folder; read it through `access()`
    std::optional<std::string> syncedTurn;  // the last turn of the linked conversation already carried over
    std::optional<Assignment> retry;        // the work order of the last stopped run
    std::optional<Run> current;             // the run in progress
    std::vector<Run> pending;               // queued runs, the next one first
    std::vector<std::string> history;       // history lines, oldest first

    // The current tool session for `engine` and `directory`. Setting another value also clears
    // `syncedTurn`, `readMemory` and `owedMemory`, which belonged to the old session.
    const std::optional<UUID>& thread() const { return thread_; }
    void setThread(const std::optional<UUID>& thread);
    // The outside conversation linked as the origin of that session. Setting another value also
    // clears `syncedTurn`.
    const std::optional<UUID>& linkedSource() const { return linkedSource_; }
    void setLinkedSource(const std::optional<UUID>& source);

    // `parked`, or none.
    std::vector<ParkedSession> sessions() const { return parked.value_or(std::vector<ParkedSession>()); }
    // `backupList`, or none; an empty list is stored as absent.
    std::vector<BackupEngine> backups() const { return backupList.value_or(std::vector<BackupEngine>()); }
    void setBackups(std::vector<BackupEngine> backups);
    bool isCached() const { return cached == true; }
    EmployeeAccess access() const { return writeEnabled == true ? EmployeeAccess::workspaceWrite : EmployeeAccess::readOnly; }

    // Moves to another engine or folder: parks the session of the folder left, takes back the one
    // parked for the new engine and folder, and revokes write access.
    void move(Engine engine, const std::optional<std::string>& directory);
    // A copy for one run on `engine` in the same folder, keeping the write permission.
    RoleState seat(Engine engine) const;
    // A copy for one chat with the chosen engine; write access only where a backup entry grants it.
    RoleState chatSeat(const std::optional<ModelChoice>& choice) const;
    // Forgets the sessions of the folder; its exchanges are read from event `turn` on.
    void startOver(std::int64_t turn);
    bool hasSession(Engine engine, const std::optional<std::string>& directory) const;
    // An origin is linked but the member has no session of its own yet: the next run branches it.
    bool needsFork() const { return linkedSource_ && !thread_; }
    // The one-line status: the instruction in progress, else the last history line.
    std::string preview() const;

    bool operator==(const RoleState&) const = default;

private:
    friend FieldAccess;
    // Decoding restores the stored values as they are: no observer runs.
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("parked", self.parked);
        field("readMemory", self.readMemory);
        field("owedMemory", self.owedMemory);
        field("backupList", self.backupList);
        field("handbook", self.handbook);
        field("lead", self.lead);
        field("freshStart", self.freshStart);
        field("position", self.position);
        field("cached", self.cached);
        field("engine", self.engine);
        field("directory", self.directory);
        field("writeEnabled", self.writeEnabled);
        field("thread", self.thread_);
        field("linkedSource", self.linkedSource_);
        field("syncedTurn", self.syncedTurn);
        field("retry", self.retry);
        field("current", self.current);
        field("pending", self.pending);
        field("history", self.history);
    }

    std::optional<UUID> thread_;
    std::optional<UUID> linkedSource_;
};

}  // namespace brivel
