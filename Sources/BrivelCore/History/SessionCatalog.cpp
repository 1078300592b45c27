#include "BrivelCore/History/SessionCatalog.hpp"

#include "BrivelCore/Vault/CredentialFinder.hpp"

namespace brivel {

namespace {

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Vendor prefixes: AI model vendors' secret keys (sk), a code host's personal, OAuth and
// fine-grained tokens (ghp, gho, github_pat), a chat workspace's bot, app, user, refresh and
// session tokens (xoxb, xoxa, xoxp, xoxr, xoxs); a cloud vendor's access-key identifiers (AKIA).
constexpr std::string_view secretPattern =
    R"((?i)-----BEGIN)"
    R"(|\b(?:sk|ghp|gho|github_pat|xox[abprs])[-_][A-Za-z0-9_-]{12,})"
    R"(|\bAKIA[A-Z0-9]{16}\b)"
    R"(|\beyJ[A-Za-z0-9_-]{20,})"
    R"(|(?:password|passwd|secret|token|api[_-]?key|密码|口令|密钥)\s*[=:：]\s*\S{4,})"
    R"(|\bsshpass\s+-p\s*\S+|(?:密码|口令)[是为]\s*\S{4,})"
    R"(|(?:密码|口令|passwd|password|passphrase|\bpwd)["'`*]*\s*(?:是|为|is)?[\s:=：,，"'`*]*)"
    R"((?=[!-~]*[0-9!@#$%^&*])[!-~]{5,})"
    R"(|(?:密码|口令)\s*\d++(?!\s*[位次个种条天年月.、)）]))"
    R"(|\b(?:ss|ssr|vmess|vless|trojan|hysteria|hysteria2|tuic)://\S+)"
    R"(|(?:PrivateKey|PresharedKey)\s*=\s*\S+)"
    R"(|://[^/\s:@]+:[^/\s@]+@)"
    R"(|\bbearer\s+[A-Za-z0-9._-]{16,})";

}  // namespace

const Regex& SessionCatalog::secret() {
    static const Regex pattern(secretPattern);
    return pattern;
}

std::string SessionCatalog::maskSharedPassword(std::string text) {
    if (!holds(text, "密码") && !holds(text, "口令")) return text;
    static const Regex phrase(R"((?:密码|口令)[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：])[^\r\n]*)");
    return phrase.replacingAll(text, Regex::escapedTemplate(loginMask));
}

std::string SessionCatalog::maskLogins(std::string text) {
    if (!holds(text, "ssh ") || !holds(text, "@") || !holds(text, "\n")) return text;
    std::string masked;
    std::size_t copied = 0;
    // The matches do not overlap, so replacing them front to back keeps every range valid.
    const std::string_view view = text;
    for (const RegexMatch& match : CredentialFinder::shell().allMatches(view)) {
        const auto candidate = match.range(1);
        if (!candidate || !CredentialFinder::strong(match.text(1))) continue;
        masked.append(view.substr(copied, candidate->start - copied));
        masked.append(loginMask);
        copied = candidate->end;
    }
    masked.append(view.substr(copied));
    return masked;
}

std::string SessionCatalog::maskKeyBlocks(std::string text) {
    if (!holds(text, "-----BEGIN")) return text;
    static const Regex block(R"((?s)-----BEGIN.*?(?:-----END[^\r\n]*|\z))");
    return block.replacingAll(text, Regex::escapedTemplate(keyMask));
}

std::string SessionCatalog::clean(std::string_view text) {
    std::string masked = maskLogins(maskSharedPassword(std::string(text)));
    if (!secret().contains(masked)) return masked;
    return secret().replacingAll(maskKeyBlocks(std::move(masked)), Regex::escapedTemplate(passwordMask));
}

}  // namespace brivel
