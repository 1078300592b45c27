#include "BrivelCore/Memory/ConversationReference.hpp"

namespace brivel {

Json toJson(const ConversationReference& reference) {
    return JsonObjectEncoder()
        .field("id", reference.id)
        .field("title", reference.title)
        .field("project", reference.project)
        .field("engine", reference.engine)
        .take();
}

void fromJson(const Json& json, ConversationReference& reference) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", reference.id);
    decoder.required("title", reference.title);
    decoder.required("project", reference.project);
    decoder.required("engine", reference.engine);
}

}  // namespace brivel
