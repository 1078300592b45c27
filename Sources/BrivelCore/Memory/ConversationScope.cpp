/*
 * Turns a scope into a text reference and back, and decides which catalogued sessions may be found
 * at all. The two token methods mirror each other: one adds JSON, Base64 and prefix, the other
 * strips them in reverse, so a change to either layer has to be made in both.
 */
#include "BrivelCore/Memory/ConversationScope.hpp"

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/History/SecretarySession.hpp"

namespace brivel {

std::string ConversationScope::token() const {
    return std::string(tokenPrefix) + base64Encoded(encodeJson(*this, JsonStyle::encoder));
}

std::optional<ConversationScope> ConversationScope::fromToken(std::string_view reference) {
    if (!reference.starts_with(tokenPrefix)) return std::nullopt;
    const auto bytes = base64Decoded(reference.substr(tokenPrefix.size()));
    if (!bytes) return std::nullopt;
    try {
        return decodeJson<ConversationScope>(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const DecodingError&) {
        return std::nullopt;  // not a scope: the caller treats the text as a plain reference
    }
}

bool eligibleForDiscovery(const ToolSession& session) {
    if (!session.upToDate() || session.remote) return false;
    if (SecretarySession::isPrivate(session.folder)) return false;
    // The prefix test also rejects an empty folder.
    if (!session.folder.starts_with('/') || session.folder == "/") return false;
    return session.id().find('\0') == std::string::npos;
}

}  // namespace brivel
