/*
 * Creates a turn and readies it for another model, deriving web from the engine each time.
 */
#include "BrivelCore/Secretary/SecretaryTurn.hpp"

#include <utility>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The header declares web before response, so web reads the engine before model is moved away;
// keep that order.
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
