#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

namespace brivel {

std::vector<Role> Workspace::team(const Role& lead) const {
    std::vector<Role> members = employees();
    std::erase_if(members, [&](const Role& member) { return roles.at(member).lead != lead.rawValue; });
    return members;
}

}  // namespace brivel
