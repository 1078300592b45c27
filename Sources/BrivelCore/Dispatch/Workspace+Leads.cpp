#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

namespace brivel {

std::optional<Role> Workspace::lead(const Role& role) const {
    const auto entry = roles.find(role);
    if (entry == roles.end() || !entry->second.lead) return std::nullopt;
    const std::vector<Role> roster = employees();
    const auto found = std::find_if(roster.begin(), roster.end(),
                                    [&](const Role& member) { return member.rawValue == *entry->second.lead; });
    if (found == roster.end()) return std::nullopt;
    return *found;
}

std::vector<Role> Workspace::team(const Role& lead) const {
    std::vector<Role> members = employees();
    std::erase_if(members, [&](const Role& member) { return roles.at(member).lead != lead.rawValue; });
    return members;
}

std::vector<Role> Workspace::hands(const Role& lead) const {
    if (!live_) return {};
    std::vector<Role> members = active();
    std::erase_if(members, [&](const Role& member) {
        const RoleState& state = roles.at(member);
        return state.lead != lead.rawValue || !state.directory;
    });
    return members;
}

std::optional<Workspace::Delegated> Workspace::delegate(const Delegation::Item& item, const Run& run) {
    const auto member = roles.find(item.member);
    if (member == roles.end() || member->second.lead != run.assignment.role.rawValue) return std::nullopt;
    const auto lead = roles.find(run.assignment.role);
    if (lead == roles.end() || !lead->second.current || lead->second.current->id != run.id) return std::nullopt;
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
