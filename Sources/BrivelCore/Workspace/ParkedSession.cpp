#include "BrivelCore/Workspace/ParkedSession.hpp"

namespace brivel {

Json toJson(const ParkedSession& session) {
    return JsonObjectEncoder()
        .field("engine", session.engine)
        .field("directory", session.directory)
        .field("thread", session.thread)
        .field("source", session.source)
        .field("syncedTurn", session.syncedTurn)
        .field("readMemory", session.readMemory)
        .field("owedMemory", session.owedMemory)
        .take();
}

void fromJson(const Json& json, ParkedSession& session) {
    const JsonObjectDecoder decoder(json);
    decoder.required("engine", session.engine);
    decoder.required("directory", session.directory);
    decoder.optional("thread", session.thread);
    decoder.optional("source", session.source);
    decoder.optional("syncedTurn", session.syncedTurn);
    decoder.optional("readMemory", session.readMemory);
    decoder.optional("owedMemory", session.owedMemory);
}

}  // namespace brivel
