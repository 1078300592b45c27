#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

Json toJson(const Run& run) {
    return JsonObjectEncoder().field("id", run.id).field("assignment", run.assignment).take();
}

void fromJson(const Json& json, Run& run) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", run.id);
    decoder.required("assignment", run.assignment);
}

}  // namespace brivel
