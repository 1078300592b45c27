#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

Workspace::Workspace(bool live) : live_(live) {
    if (live) return;
    for (const auto& role : Role::allCases()) roles.emplace(role, RoleState());
    artifacts = Artifact::examples();
}

Json toJson(const Workspace& workspace) {
    return JsonObjectEncoder()
        .field("roles", workspace.roles)
        .field("events", workspace.events)
        .field("artifacts", workspace.artifacts)
        .field("live", workspace.live())
        .take();
}

void fromJson(const Json& json, Workspace& workspace) {
    const JsonObjectDecoder decoder(json);
    Workspace decoded(true);
    decoder.required("roles", decoded.roles);
    decoder.required("events", decoded.events);
    decoder.required("artifacts", decoded.artifacts);
    decoder.required("live", decoded.live_);
    workspace = std::move(decoded);
}

}  // namespace brivel
