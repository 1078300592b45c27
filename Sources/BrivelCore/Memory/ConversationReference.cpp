/*
 * Converts a conversation reference to JSON and back through the shared field helpers.
 */
#include "BrivelCore/Memory/ConversationReference.hpp"

namespace brivel {

Json toJson(const ConversationReference& reference) { return encodeFields(reference); }

void fromJson(const Json& json, ConversationReference& reference) { decodeFields(json, reference); }

}  // namespace brivel
