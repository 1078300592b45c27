/*
 * Works out on whose behalf a member reads resources, then passes that folder, duty, team and
 * identifier to the business, for either the resource list or the background text of a task. Both
 * entry points use the same lookup, so they agree on the reader, and both return an empty result
 * for a member that is unknown or has no directory.
 */
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// Who reads the resources for a member: its folder, duty, identifier and the lead of its team
// when that lead works in the same folder.
struct Reader {
    std::string project;
    std::string duty;
    std::string roleID;
    std::optional<std::string> team;
};

std::optional<Reader> reader(const Workspace& workspace, const Role& member) {
    const auto state = workspace.roles.find(member);
    if (state == workspace.roles.end() || !state->second.directory) return std::nullopt;
    Reader found{*state->second.directory, member.duty(), member.rawValue, std::nullopt};
    // A member without a lead, or whose lead is not among the roles, is its own head, and its own
    // identifier then names the team.
    const RoleState* head = &state->second;
    std::string headID = member.rawValue;
    if (state->second.lead) {
        for (const auto& [role, leadState] : workspace.roles) {
            if (role.rawValue == *state->second.lead) head = &leadState, headID = role.rawValue;
        }
    }
    if (head->directory == state->second.directory) found.team = headID;
    return found;
}

}  // namespace

std::vector<TeamResource> Workspace::visibleResources(const Role& member, const Business& business) const {
    const auto found = reader(*this, member);
    if (!found) return {};
    return business.resourcesFor(found->project, found->duty, found->team, found->roleID, {}, std::nullopt);
}

std::string Workspace::resourceBackground(const Role& member, const Business& business, std::string_view task) const {
    const auto found = reader(*this, member);
    if (!found) return {};
    return business.resourceBackground(found->project, found->duty, found->team, found->roleID, task);
}

}  // namespace brivel
