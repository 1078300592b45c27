#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

namespace brivel {

std::vector<Role> Workspace::team(const Role& lead) const {
    std::vector<Role> members = employees();
    std::erase_if(members, [&](const Role& member) { return roles.at(member).lead != lead.rawValue; });
    return members;
}

std::optional<Role> Workspace::lead(const Role& of) const {
    const auto state = roles.find(of);
    if (state == roles.end() || !state->second.lead) return std::nullopt;
    for (const Role& member : employees()) {
        if (member.rawValue == *state->second.lead) return member;
    }
    return std::nullopt;
}

}  // namespace brivel
