#include "BrivelCore/History/TranscriptText.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel::TranscriptText {

std::string masked(std::string_view text) {
    // Almost no text holds a credential: one pass proves it for every mask below.
    if (SessionCatalog::nothingToMask(text)) return std::string(text);
    // Beyond the credential pattern, whole key blocks and the password typed after an ssh command
    // are masked too: the pattern alone matches only a key block's first marker and misses such
    // a password.
    std::string result =
        SessionCatalog::maskKeyBlocks(SessionCatalog::maskLogins(SessionCatalog::maskSharedPassword(std::string(text))));
    if (!CredentialForms::mayHold(result)) return result;
    return CredentialForms::masked(CredentialForms::pattern(), result, credentialMask);
}

void mask(std::string& text) {
    if (!SessionCatalog::nothingToMask(text)) text = masked(text);
}

std::string stored(std::string_view text) { return SessionCatalog::clean(text); }

void maskStored(std::string& text) { SessionCatalog::cleanInPlace(text); }

std::string shown(std::string text, std::size_t limit) {
    mask(text);
    // A text of at most `limit` bytes has at most `limit` characters: nothing to count.
    if (text.size() <= limit) return text;
    return Text::truncated(text, limit, Text::excerptMark);
}

}  // namespace brivel::TranscriptText
