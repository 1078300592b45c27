#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

void Workspace::markRead(RoleState& seated, const MemoryBrief& memory) {
    seated.readMemory = memory.through;
    seated.owedMemory = memory.owed.empty() ? std::nullopt : std::optional(memory.owed);
}

void Workspace::storeNotes(const Run& run, const std::optional<std::vector<MemoryNotes::Note>>& notes, bool transfer,
                           std::string_view report, const RoleState& seated) {
    // A transfer run's report is the transfer's result: at most one fallback note of it is kept.
    if (transfer || !notes) {
        store(MemoryNotes::fallback(run.assignment.instruction, report), run, seated);
    } else {
        store(*notes, run, seated);
    }
}

}  // namespace brivel
