/*
 * Lets a lead's running order pass tasks to its own members and read back what they produced.
 * delegate submits a task as a child of the lead's run, and outcome later gives the reply by run
 * id.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

namespace brivel {

std::optional<Workspace::Delegated> Workspace::delegate(const Delegation::Item& item, const Run& run) {
    const auto member = roles.find(item.member);
    // A member takes tasks only from the role stored as its lead, and below, only while that
    // lead's current run is this one.
    if (member == roles.end() || member->second.lead != run.assignment.role.rawValue) return std::nullopt;
    const auto lead = roles.find(run.assignment.role);
    if (lead == roles.end() || !lead->second.current || lead->second.current->id != run.id) return std::nullopt;
    // A copy, because submit may change the roles this order lives in.
    const Assignment order = lead->second.current->assignment;

    const std::size_t before = events.size();
    Submission submission;
    submission.to = member->first;
    submission.context = Delegation::background(lead->first, order.instruction);
    submission.automatic = true;
    submission.by = lead->first.rawValue;
    submission.parent = run.id;
    submission.references = order.references.value_or(std::vector<ConversationReference>());
    std::vector<Run> started = submit(item.task, submission);
    // Without a new event that lists a run, nothing was dispatched and there is no id to return.
    if (events.size() == before || !events.back().runs || events.back().runs->empty()) return std::nullopt;
    return Delegated{events.back().runs->front(), std::move(started)};
}

std::optional<std::string> Workspace::outcome(const UUID& run) const {
    const bool completed = std::any_of(runs.begin(), runs.end(), [&](const RunRecord& record) {
        return record.id == run && record.outcome == RunRecord::Outcome::completed;
    });
    if (!completed) return std::nullopt;
    return taskReply(run);
}

}  // namespace brivel
