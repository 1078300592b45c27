#pragma once

// Members and item lists for the tests of the workspace's memory operations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel::testing {

inline Role member(const std::string& id, const std::string& title) {
    Role role;
    role.rawValue = id;
    role.title = title;
    return role;
}

// Puts the member on the roster, bound to `folder`, in `session` when one is given.
inline RoleState& seat(Workspace& workspace, const Role& role, const std::string& folder,
                       const std::optional<UUID>& session = std::nullopt) {
    RoleState state;
    state.directory = folder;
    state.setThread(session);
    return workspace.roles[role] = state;
}

inline std::vector<std::int64_t> seqs(const std::vector<ProjectMemory>& items) {
    std::vector<std::int64_t> numbers;
    for (const auto& item : items) numbers.push_back(item.seq);
    return numbers;
}

}  // namespace brivel::testing
