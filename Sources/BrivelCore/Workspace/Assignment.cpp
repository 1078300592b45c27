/*
 * Builds work orders and extends their background text, working on a copy so that the order at
 * hand stays unchanged.
 */
#include "BrivelCore/Workspace/Assignment.hpp"

#include <utility>

namespace brivel {

Assignment::Assignment(Role role, std::string instruction, std::vector<ChatAttachment> attachments,
                       std::vector<ConversationReference> references)
    : role(std::move(role)), instruction(std::move(instruction)) {
    // An absent list and an empty one compare as different, so empty lists must not be stored.
    if (!attachments.empty()) this->attachments = std::move(attachments);
    if (!references.empty()) this->references = std::move(references);
}

Assignment Assignment::adding(std::string_view text) const {
    Assignment order = *this;
    order.context = context ? *context + "\n\n" + std::string(text) : std::string(text);
    return order;
}

}  // namespace brivel
