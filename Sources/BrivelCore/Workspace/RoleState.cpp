/*
 * Keeps the marks of a tool session in step with its identifiers, stores an empty backup list as
 * absent, and words the status line.
 */
#include "BrivelCore/Workspace/RoleState.hpp"

#include <utility>

namespace brivel {

void RoleState::setThread(const std::optional<UUID>& thread) {
    // Setting the same session again must keep its marks, or memory already given would count as
    // unread.
    if (thread == thread_) return;
    thread_ = thread;
    syncedTurn.reset();
    readMemory.reset();
    owedMemory.reset();
}

void RoleState::setLinkedSource(const std::optional<UUID>& source) {
    if (source == linkedSource_) return;
    linkedSource_ = source;
    syncedTurn.reset();
}

void RoleState::setBackups(std::vector<BackupEngine> backups) {
    if (backups.empty()) {
        backupList.reset();
    } else {
        backupList = std::move(backups);
    }
}

std::string RoleState::preview() const {
    if (current) return "处理中：" + current->assignment.instruction;
    if (history.empty()) return "等待任务";
    return history.back();
}

}  // namespace brivel
