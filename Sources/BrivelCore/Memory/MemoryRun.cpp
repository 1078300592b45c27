#include "BrivelCore/Memory/MemoryRun.hpp"

namespace brivel {

Json toJson(const MemoryRun& run) {
    return JsonObjectEncoder()
        .field("id", run.id)
        .field("employee", run.employee)
        .field("duty", run.duty)
        .field("project", run.project)
        .field("at", run.at)
        .field("usage", run.usage)
        .field("tokens", run.tokens)
        .take();
}

void fromJson(const Json& json, MemoryRun& run) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", run.id);
    decoder.required("employee", run.employee);
    decoder.required("duty", run.duty);
    decoder.optional("project", run.project);
    decoder.required("at", run.at);
    decoder.required("usage", run.usage);
    decoder.optional("tokens", run.tokens);
}

}  // namespace brivel
