#include "BrivelCore/History/SessionCatalog.hpp"

#include "BrivelCore/History/CredentialForms.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"

namespace brivel {

namespace {

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isBase64Byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

bool isBodyByte(char c) { return isBase64Byte(c) || c == ' ' || c == '\t' || c == '\r'; }

// Where the key body before a closing marker at `marker` begins, never before `floor`: the
// base64 that stands before the marker on its line and, when that is the whole line, the lines
// of base64 before it (each but the last of them holding at least 16 base64 characters, as PEM
// lines of 64 do, so that a word on the line before stays).
std::size_t bodyStart(std::string_view text, std::size_t marker, std::size_t floor) {
    std::size_t start = marker;
    while (start > floor && isBodyByte(text[start - 1])) --start;
    bool last = true;
    while (start > floor && text[start - 1] == '\n') {
        std::size_t lineStart = start - 1;
        while (lineStart > floor && isBodyByte(text[lineStart - 1])) --lineStart;
        if (lineStart > floor && text[lineStart - 1] != '\n') break;  // the line holds other text
        std::size_t base64 = 0;
        for (std::size_t index = lineStart; index < start - 1; ++index) base64 += isBase64Byte(text[index]) ? 1 : 0;
        if (base64 == 0 || (!last && base64 < 16)) break;
        start = lineStart;
        last = false;
    }
    return start;
}

}  // namespace

const Regex& SessionCatalog::secret() { return CredentialForms::pattern(); }

std::string SessionCatalog::maskSharedPassword(std::string text) {
    if (!holds(text, "密码") && !holds(text, "口令")) return text;
    static const Regex phrase(R"((?:密码|口令)[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：])[^\r\n]*)");
    return CredentialForms::masked(phrase, text, loginMask);
}

std::string SessionCatalog::maskLogins(std::string text) {
    if (!holds(text, "ssh ") || !holds(text, "@") || !holds(text, "\n")) return text;
    // Only the candidate goes, the ssh line before it stays.
    return CredentialFinder::shell().replacingAll(
        text,
        [](const RegexMatch& match) {
            const auto candidate = match.range(1);
            std::string whole(match.text());
            if (!candidate || !CredentialFinder::strong(match.text(1))) return whole;
            const std::size_t from = candidate->start - match.start();
            return whole.replace(from, candidate->length(), loginMask);
        },
        passwordMask);
}

std::string SessionCatalog::maskKeyBlocks(std::string text) {
    if (!holds(text, "-----BEGIN") && !holds(text, "-----END")) return text;
    static const Regex block(R"((?s)-----BEGIN.*?(?:-----END[^\r\n]*|\z))");
    std::string masked = holds(text, "-----BEGIN") ? CredentialForms::masked(block, text, keyMask) : std::move(text);
    // A closing marker left over closes a body pasted without its first line: the base64 lines
    // before it go with it, up to the end of its line.
    std::string out;
    std::size_t copied = 0;
    for (std::size_t marker = masked.find("-----END"); marker != std::string::npos; marker = masked.find("-----END", marker)) {
        const std::size_t start = bodyStart(masked, marker, copied);
        std::size_t end = masked.find_first_of("\r\n", marker);
        if (end == std::string::npos) end = masked.size();
        out.append(masked, copied, start - copied);
        out += keyMask;
        copied = marker = end;
    }
    if (copied == 0) return masked;
    out.append(masked, copied);
    return out;
}

std::string SessionCatalog::clean(std::string_view text) {
    std::string masked = maskLogins(maskSharedPassword(std::string(text)));
    if (!CredentialForms::mayHold(masked)) return masked;
    try {
        if (!secret().contains(masked)) return masked;
    } catch (const RegexSearchError&) {
        // Not known to be free of secrets: the masks below withhold what they cannot check.
    }
    return CredentialForms::masked(secret(), maskKeyBlocks(std::move(masked)), passwordMask);
}

}  // namespace brivel
