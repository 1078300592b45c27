#include "BrivelCore/Routines/RunKey.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::optional<std::string> Workspace::taskReply(const UUID& run) const {
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (!RunKey::same(event->run, run)) continue;
        // Only the newest event of the run counts: an older report is not looked at.
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
        if (report == nullptr) return std::nullopt;
        return report->artifact ? report->artifact->fullReply(report->text) : report->text;
    }
    return std::nullopt;
}

}  // namespace brivel
