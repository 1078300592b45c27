#include "BrivelCore/History/TranscriptText.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel::TranscriptText {

namespace {

constexpr CredentialForms::Placeholders placeholders{credentialMask, SessionCatalog::loginMask, SessionCatalog::keyMask};

}  // namespace

std::string masked(std::string_view text) { return CredentialForms::masked(text, placeholders); }

void mask(std::string& text) { CredentialForms::mask(text, placeholders); }

std::string stored(std::string_view text) { return SessionCatalog::clean(text); }

void maskStored(std::string& text) { SessionCatalog::cleanInPlace(text); }

std::string shown(std::string text, std::size_t limit) {
    mask(text);
    // A text of at most `limit` bytes has at most `limit` characters: nothing to count.
    if (text.size() <= limit) return text;
    return Text::truncated(text, limit, Text::excerptMark);
}

}  // namespace brivel::TranscriptText
