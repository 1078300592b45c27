#include "BrivelCore/Secretary/SecretaryTurn.hpp"

#include <utility>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

SecretaryTurn::SecretaryTurn(std::string message, ModelChoice model, std::vector<ChatAttachment> attachments,
                             std::vector<ConversationReference> references, Date now)
    : created(now), message(std::move(message)), web(model.engine != Engine::cursor), response(std::move(model)) {
    if (!attachments.empty()) this->attachments = std::move(attachments);
    if (!references.empty()) this->references = std::move(references);
}

void SecretaryTurn::retry(const ModelChoice& model) {
    activity.reset();
    web = model.engine != Engine::cursor;
    response = Todo::Preparation(model);
}

}  // namespace brivel

namespace brivel {

Json toJson(const SecretaryTurn::Handoff& handoff) {
    return JsonObjectEncoder().field("employeeID", handoff.employeeID).field("instruction", handoff.instruction).take();
}

void fromJson(const Json& json, SecretaryTurn::Handoff& handoff) {
    const JsonObjectDecoder decoder(json);
    decoder.required("employeeID", handoff.employeeID);
    decoder.required("instruction", handoff.instruction);
}

Json toJson(const SecretaryTurn& turn) {
    return JsonObjectEncoder()
        .field("id", turn.id)
        .field("created", turn.created)
        .field("message", turn.message)
        .field("web", turn.web)
        .field("attachments", turn.attachments)
        .field("references", turn.references)
        .field("activity", turn.activity)
        .field("response", turn.response)
        .field("proposal", turn.proposal)
        .field("sourceTime", turn.sourceTime)
        .field("saved", turn.saved)
        .field("agendaDay", turn.agendaDay)
        .field("handoff", turn.handoff)
        .take();
}

void fromJson(const Json& json, SecretaryTurn& turn) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", turn.id);
    decoder.required("created", turn.created);
    decoder.required("message", turn.message);
    decoder.required("web", turn.web);
    decoder.optional("attachments", turn.attachments);
    decoder.optional("references", turn.references);
    decoder.optional("activity", turn.activity);
    decoder.required("response", turn.response);
    decoder.optional("proposal", turn.proposal);
    decoder.optional("sourceTime", turn.sourceTime);
    decoder.optional("saved", turn.saved);
    decoder.optional("agendaDay", turn.agendaDay);
    decoder.optional("handoff", turn.handoff);
}

}  // namespace brivel
