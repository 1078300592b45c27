#include "BrivelCore/History/SessionCatalog.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {

namespace {

bool isBase64Byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Whether [start, end) is one line of a key body: base64 alone, blanks allowed at its ends, at
// least `least` characters of it.
bool isBodyLine(std::string_view text, std::size_t start, std::size_t end, std::size_t least) {
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    if (start == end || end - start < least) return false;
    for (std::size_t index = start; index < end; ++index) {
        if (!isBase64Byte(text[index])) return false;
    }
    return true;
}

// Where the key body before a closing marker at `marker` begins, never before `floor`: the
// base64 that stands right before the marker on its line and, when the marker begins its line
// (or follows only base64), the body lines before it: the last one of any length, the others of
// at least 16 characters, as PEM lines of 64 are, so that prose and a word on a line of its own
// before the key stay.
std::size_t bodyStart(std::string_view text, std::size_t marker, std::size_t floor) {
    const auto blanksBefore = [&](std::size_t at) {
        while (at > floor && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
        return at;
    };
    std::size_t start = blanksBefore(marker);
    while (start > floor && isBase64Byte(text[start - 1])) --start;
    const std::size_t lineStart = blanksBefore(start);
    if (lineStart > floor && text[lineStart - 1] != '\n') return start;  // other text before it on its line
    start = lineStart;
    while (start > floor) {
        const std::size_t lineEnd = start - 1;  // the line feed before `start`
        std::size_t previous = lineEnd;
        while (previous > floor && text[previous - 1] != '\n') --previous;
        if (!isBodyLine(text, previous, lineEnd, start == lineStart ? 1 : 16)) break;
        start = previous;
    }
    return start;
}

}  // namespace

const Regex& SessionCatalog::secret() { return CredentialForms::pattern(); }

bool SessionCatalog::maySharePassword(std::string_view text) { return Text::contains(text, "密码") || Text::contains(text, "口令"); }

std::string SessionCatalog::maskSharedPassword(std::string text) {
    if (!maySharePassword(text)) return text;
    static const Regex phrase(R"((?:密码|口令)[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：])[^\r\n]*)");
    return CredentialForms::masked(phrase, text, loginMask);
}

std::string SessionCatalog::maskLogins(std::string text) {
    // The pattern takes any white space after ssh, a tab or a line feed as well as a blank.
    if (!Text::contains(text, "ssh") || !Text::contains(text, "@") || !Text::contains(text, "\n")) return text;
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
    if (!Text::contains(text, "-----BEGIN") && !Text::contains(text, "-----END")) return text;
    static const Regex block(R"((?s)-----BEGIN.*?(?:-----END[^\r\n]*|\z))");
    std::string masked = Text::contains(text, "-----BEGIN") ? CredentialForms::masked(block, text, keyMask) : std::move(text);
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

namespace {

// The masks in turn, for a text that nothingToMask did not clear.
std::string allMasked(std::string_view text) {
    std::string masked = SessionCatalog::maskLogins(SessionCatalog::maskSharedPassword(std::string(text)));
    if (!CredentialForms::mayHold(masked)) return masked;
    try {
        if (!SessionCatalog::secret().contains(masked)) return masked;
    } catch (const RegexSearchError&) {
        // Not known to be free of secrets: the masks below withhold what they cannot check.
    }
    return CredentialForms::masked(SessionCatalog::secret(), SessionCatalog::maskKeyBlocks(std::move(masked)),
                                   SessionCatalog::passwordMask);
}

}  // namespace

// Almost every text holds nothing to mask. The quick test proves it for the shared password and
// the key blocks too (their masks need 密码, 口令 or an armour marker), and maskLogins changes
// nothing without an "@", a line feed and "ssh": the "@" first, which a byte search rules out
// fastest.
bool SessionCatalog::nothingToMask(std::string_view text) {
    return !CredentialForms::mayHold(text) &&
           (text.find('@') == std::string_view::npos || text.find('\n') == std::string_view::npos || !Text::contains(text, "ssh"));
}

void SessionCatalog::cleanInPlace(std::string& text) {
    if (!nothingToMask(text)) text = allMasked(text);
}

std::string_view SessionCatalog::cleaned(std::string_view text, std::string& storage) {
    if (nothingToMask(text)) return text;
    storage = allMasked(text);
    return storage;
}

std::string SessionCatalog::clean(std::string_view text) { return nothingToMask(text) ? std::string(text) : allMasked(text); }

bool SessionCatalog::holdsSecret(std::string_view text) { return !nothingToMask(text) && allMasked(text) != text; }

}  // namespace brivel
