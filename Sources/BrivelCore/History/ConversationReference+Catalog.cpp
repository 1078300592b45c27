/*
 * Builds a conversation reference from a catalogue entry, handing on its session's id, title,
 * folder and engine.
 */
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"

namespace brivel {

ConversationReference::ConversationReference(const CatalogEntry& entry)
    : ConversationReference(entry.session.id(), entry.session.title, entry.session.folder, entry.session.engine) {}

}  // namespace brivel
