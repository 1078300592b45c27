/*
 * Builds work orders, extends their context and carries them to and from JSON. Role and
 * instruction are the two required fields on reading; the others are optional.
 */
#include "BrivelCore/Dispatch/Assignment.hpp"

#include <utility>

namespace brivel {

// An empty list leaves its field as a default Assignment has it, so "no attachments" has one form.
// `this->` is needed because the parameters hide the fields of the same name.
Assignment::Assignment(Role role, std::string instruction, std::vector<ChatAttachment> attachments,
                       std::vector<ConversationReference> references)
    : role(std::move(role)), instruction(std::move(instruction)) {
    if (!attachments.empty()) this->attachments = std::move(attachments);
    if (!references.empty()) this->references = std::move(references);
}

// Works on a copy, so one order can be extended differently for several uses. Context "A" with
// text "B" becomes "A", a blank line, then "B"; without a context the text stands alone.
Assignment Assignment::adding(std::string_view text) const {
    Assignment order = *this;
    order.context = context ? *context + "\n\n" + std::string(text) : std::string(text);
    return order;
}

// The keys must match those in `fromJson` below; a new field has to be added to both, or it is
// lost on a round trip.
Json toJson(const Assignment& assignment) {
    return JsonObjectEncoder()
        .field("role", assignment.role)
        .field("modelChoice", assignment.modelChoice)
        .field("branch", assignment.branch)
        .field("branchHistory", assignment.branchHistory)
        .field("transfers", assignment.transfers)
        .field("instruction", assignment.instruction)
        .field("attachments", assignment.attachments)
        .field("references", assignment.references)
        .field("material", assignment.material)
        .field("context", assignment.context)
        .field("web", assignment.web)
        .field("readOnly", assignment.readOnly)
        .field("skipped", assignment.skipped)
        .take();
}

void fromJson(const Json& json, Assignment& assignment) {
    const JsonObjectDecoder decoder(json);
    decoder.required("role", assignment.role);
    decoder.optional("modelChoice", assignment.modelChoice);
    decoder.optional("branch", assignment.branch);
    decoder.optional("branchHistory", assignment.branchHistory);
    decoder.optional("transfers", assignment.transfers);
    decoder.required("instruction", assignment.instruction);
    decoder.optional("attachments", assignment.attachments);
    decoder.optional("references", assignment.references);
    decoder.optional("material", assignment.material);
    decoder.optional("context", assignment.context);
    decoder.optional("web", assignment.web);
    decoder.optional("readOnly", assignment.readOnly);
    decoder.optional("skipped", assignment.skipped);
}

}  // namespace brivel
