/*
 * Sets up an empty live team or the sample team, and reads a saved team from JSON.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

Workspace::Workspace(bool live) : live_(live) {
    if (live) return;
    for (const auto& role : Role::allCases()) roles.emplace(role, RoleState());
    artifacts = Artifact::examples();
}

void fromJson(const Json& json, Workspace& workspace) {
    // Decoded aside, so `workspace` keeps its old state if decoding throws.
    Workspace decoded(true);
    decodeFields(json, decoded);
    workspace = std::move(decoded);
}

}  // namespace brivel
