#include "BrivelCore/Initiatives/ProjectTrial.hpp"

namespace brivel {

Json toJson(const ProjectTrial& trial) {
    return JsonObjectEncoder()
        .field("directory", trial.directory)
        .field("workspace", trial.workspace)
        .field("lead", trial.lead)
        .field("writers", trial.writers)
        .field("started", trial.started)
        .field("objective", trial.objective)
        .take();
}

void fromJson(const Json& json, ProjectTrial& trial) {
    const JsonObjectDecoder decoder(json);
    decoder.required("directory", trial.directory);
    decoder.required("workspace", trial.workspace);
    decoder.required("lead", trial.lead);
    decoder.required("writers", trial.writers);
    decoder.required("started", trial.started);
    decoder.required("objective", trial.objective);
}

}  // namespace brivel
