#include "BrivelCore/Workspace/RoleState.hpp"

#include <utility>

namespace brivel {

void RoleState::setThread(const std::optional<UUID>& thread) {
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

Json toJson(const RoleState& state) {
    return JsonObjectEncoder()
        .field("parked", state.parked)
        .field("readMemory", state.readMemory)
        .field("owedMemory", state.owedMemory)
        .field("backupList", state.backupList)
        .field("handbook", state.handbook)
        .field("lead", state.lead)
        .field("freshStart", state.freshStart)
        .field("position", state.position)
        .field("cached", state.cached)
        .field("engine", state.engine)
        .field("directory", state.directory)
        .field("writeEnabled", state.writeEnabled)
        .field("thread", state.thread())
        .field("linkedSource", state.linkedSource())
        .field("syncedTurn", state.syncedTurn)
        .field("retry", state.retry)
        .field("current", state.current)
        .field("pending", state.pending)
        .field("history", state.history)
        .take();
}

// Decoding restores the stored values as they are: no observer runs.
void fromJson(const Json& json, RoleState& state) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("parked", state.parked);
    decoder.optional("readMemory", state.readMemory);
    decoder.optional("owedMemory", state.owedMemory);
    decoder.optional("backupList", state.backupList);
    decoder.optional("handbook", state.handbook);
    decoder.optional("lead", state.lead);
    decoder.optional("freshStart", state.freshStart);
    decoder.optional("position", state.position);
    decoder.optional("cached", state.cached);
    decoder.required("engine", state.engine);
    decoder.optional("directory", state.directory);
    decoder.optional("writeEnabled", state.writeEnabled);
    decoder.optional("thread", state.thread_);
    decoder.optional("linkedSource", state.linkedSource_);
    decoder.optional("syncedTurn", state.syncedTurn);
    decoder.optional("retry", state.retry);
    decoder.optional("current", state.current);
    decoder.required("pending", state.pending);
    decoder.required("history", state.history);
}

}  // namespace brivel
