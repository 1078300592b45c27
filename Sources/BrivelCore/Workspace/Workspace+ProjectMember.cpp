#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;

bool looksLikeOperations(const Role& role) {
    if (role.title.find("运维") != std::string::npos) return true;
    if (Text::uppercased(role.title).find("DEVOPS") != std::string::npos) return true;
    return role.department() == Department::engineering &&
           std::find(role.keywords.begin(), role.keywords.end(), "运维") != role.keywords.end();
}

}  // namespace

std::optional<Role> Workspace::projectMember(const Work& work, const Initiative* initiative,
                                             const std::optional<std::string>& owner) const {
    std::vector<Role> eligible;
    for (const Role& role : active()) {
        const auto state = roles.find(role);
        if (state != roles.end() && state->second.directory) eligible.push_back(role);
    }
    const auto named = [&](const std::string& id) -> std::optional<Role> {
        for (const Role& role : eligible)
            if (role.rawValue == id) return role;
        return std::nullopt;
    };
    const auto hasLead = [&](const Role& role) { return lead(role).has_value(); };

    if (initiative) {
        if (const auto job = initiative->job(work)) return named(job->member);
    }
    if (work.duty() == "产品") {
        const std::optional<std::string> known = initiative && initiative->ownerID ? initiative->ownerID : owner;
        if (known) {
            const auto found = named(*known);
            if (found && found->duty() == "产品") return found;
            return std::nullopt;
        }
    }
    if (work == Work(Kind::build) && initiative && initiative->trial) {
        const auto found = named(initiative->trial->lead);
        if (found && found->duty() == "研发" && !hasLead(*found)) return found;
        return std::nullopt;
    }
    if (work == Work(Kind::operations)) {
        std::optional<std::string> builder;
        if (initiative && initiative->trial) builder = initiative->trial->lead;
        else if (const Initiative::Step* build = initiative ? initiative->step(Kind::build) : nullptr;
                 build && build->member)
            builder = build->member;
        else if (const auto found = projectMember(Kind::build, nullptr, std::nullopt)) builder = found->rawValue;
        if (!builder) return std::nullopt;
        std::vector<Role> candidates;
        for (const Role& role : eligible) {
            if (role.rawValue == *builder || !looksLikeOperations(role)) continue;
            const auto itsLead = lead(role);
            if (!itsLead || itsLead->rawValue == *builder) candidates.push_back(role);
        }
        for (const Role& role : candidates) {
            const auto itsLead = lead(role);
            if (itsLead && itsLead->rawValue == *builder) return role;
        }
        if (!candidates.empty()) return candidates.front();
        return std::nullopt;
    }
    const bool writing = work == Work(Kind::tech) || work == Work(Kind::build);
    std::optional<Role> best;
    int bestRank = 0;
    for (const Role& role : eligible) {
        if (role.duty() != work.duty() || hasLead(role)) continue;
        const RoleState& state = roles.at(role);
        const int rank = (writing && state.writeEnabled != true ? 2 : 0) + (state.current ? 1 : 0);
        if (!best || rank < bestRank) {
            best = role;
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace brivel
