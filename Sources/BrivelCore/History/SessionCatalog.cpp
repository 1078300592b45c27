#include "BrivelCore/History/SessionCatalog.hpp"

#include <string>
#include <vector>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {

const CredentialForms::Screen& SessionCatalog::secret() { return CredentialForms::screen(); }

namespace {

constexpr CredentialForms::Placeholders placeholders{SessionCatalog::passwordMask, SessionCatalog::loginMask, SessionCatalog::keyMask};

// The text with only the ranges of one kind masked.
std::string maskedOfKind(std::string text, CredentialForms::Kind kind) {
    std::vector<CredentialForms::Found> ranges = CredentialForms::found(text);
    std::erase_if(ranges, [kind](const CredentialForms::Found& range) { return range.kind != kind; });
    if (ranges.empty()) return text;
    return CredentialForms::masked(text, ranges, placeholders);
}

}  // namespace

bool SessionCatalog::maySharePassword(std::string_view text) { return Text::contains(text, "密码") || Text::contains(text, "口令"); }

std::string SessionCatalog::maskSharedPassword(std::string text) {
    if (!maySharePassword(text)) return text;
    return maskedOfKind(std::move(text), CredentialForms::Kind::login);
}

std::string SessionCatalog::maskLogins(std::string text) {
    if (!Text::contains(text, "ssh") || !Text::contains(text, "@") || !Text::contains(text, "\n")) return text;
    return maskedOfKind(std::move(text), CredentialForms::Kind::login);
}

std::string SessionCatalog::maskKeyBlocks(std::string text) {
    if (!Text::contains(text, "-----BEGIN") && !Text::contains(text, "-----END")) return text;
    return maskedOfKind(std::move(text), CredentialForms::Kind::key);
}

void SessionCatalog::cleanInPlace(std::string& text) { CredentialForms::mask(text, placeholders); }

std::string_view SessionCatalog::cleaned(std::string_view text, std::string& storage) {
    // Most texts hold nothing to mask: they are handed back without a copy.
    const std::vector<CredentialForms::Found> ranges = CredentialForms::found(text);
    if (ranges.empty()) return text;
    storage = CredentialForms::masked(text, ranges, placeholders);
    return storage;
}

std::string SessionCatalog::clean(std::string_view text) { return CredentialForms::masked(text, placeholders); }

bool SessionCatalog::holdsSecret(std::string_view text) { return CredentialForms::holds(text); }

}  // namespace brivel
