#include "BrivelCore/Vault/CredentialForms.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Vault/CredentialScan.hpp"

// The pass of the scan over the text (the places it looks at, the tests it asks there), and what
// the callers ask of it. What runs at almost every place stays here, in one unit with the pass.

namespace brivel::credentialscan {

inline bool Scan::mayFind(std::size_t at) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.bytes.data());
    const std::size_t size = text.bytes.size();
    const unsigned char c = data[at];
    if (!mayBegin[c]) return false;
    const unsigned char before = at > 0 ? data[at - 1] : 0;
    const unsigned char second = at + 1 < size ? data[at + 1] : 0;
    if (pairsAnywhere.test(c, second) || (flagPairs.test(c, second) && beginsFlag(before))) return true;
    // A word whose first four bytes may stand here: at a word's start, at a hump (apiKey,
    // dbPassword) and above ASCII any word, inside a word only one that may stand glued.
    const bool wordStart = !isAlnum(before);
    const bool gluedOnly = !wordStart && c < 0x80 && !((isLower(before) || isDigit(before)) && isUpper(c));
    if ((gluedOnly ? gluedWordPairs : anyWordPairs).test(c, second)) {
        const WordsOfByte& candidates = wordsByFirstByte[c];
        for (std::size_t k = 0; k < candidates.count; ++k) {
            const Word& word = words[candidates.indices[k]];
            if ((!gluedOnly || word.glued) && mayStand(data + at, size - at, word.text)) return true;
        }
    }
    if (!wordStart) return false;
    if (commandPairs.test(c, second)) {
        for (const std::string_view command : commandStarts) {
            if (mayStand(data + at, size - at, command)) return true;
        }
    }
    if (!isAlnum(c)) return false;
    // A number begins something only as a bot's or an application's token (8 digits or more),
    // a refresh token (1//0) or a piece of base64, where a digest may begin.
    if (isDigit(c) && (text.runEnd(at, 8, isDigit) == at + 8 || text.exactly(at, "1//0") || before == '/' || before == '=')) return true;
    if (at + 5 < size && data[at + 4] == 'Q' && data[at + 5] == '~') return true;
    if (mentionsAt && (at == 0 || isBlank(before) || before == '\n') && nextSlash(at) - at <= 32) return true;
    // A token of 15 bytes or more: of a name's bytes, or of a token's after a byte that is
    // none (where base64 goes on with "+", "/" and "="), or a webhook's.
    if (at >= tokenEnd) tokenEnd = text.runEnd(at, size, isTokenByte);
    if (tokenEnd - at < 15) return false;
    if (at >= nameEnd) nameEnd = text.runEnd(at, size, isNameByte);
    return !isTokenByte(before) || nameEnd - at >= 15 ||
           std::any_of(std::begin(hooks), std::end(hooks), [&](std::string_view hook) { return mayStand(data + at, size - at, hook); });
}

inline std::size_t Scan::candidateFrom(std::size_t at) {
    const std::size_t size = text.bytes.size();
    if (search == CredentialForms::Search::everyByte) return at;
#if defined(__x86_64__)
    if (search == CredentialForms::Search::fastest && hasAVX2()) {
        const char* data = text.bytes.data();
        if (at == 0 && size >= 64) {
            if (mayFind(0)) return 0;
            at = 1;
        }
        // 32 places at a time while the bytes before and after them that the places need
        // are in the text, each place that the wide test lets through asked in order. A block
        // is kept for the next call, which goes on in it when the places are close.
        while (at + 64 <= size) {
            if (at < wide.block || at >= wide.block + 32) {
                wide.block = at;
                wide.places = widePlaces(data + at, mentionsAt, wide.carry);
            }
            for (std::uint32_t places = wide.places & ~0u << (at - wide.block); places != 0; places &= places - 1) {
                const std::size_t place = wide.block + static_cast<std::size_t>(std::countr_zero(places));
                if (mayFind(place)) return place;
            }
            at = wide.block + 32;
        }
        // The last places through a copy with zeros around them.
        if (at >= size) return size;
        WideCarry carry;
        WideTail padded;
        copyTail(padded, text.bytes, at);
        for (std::size_t offset = 0; at + offset < size; offset += 32) {
            for (std::uint32_t places = widePlaces(padded.data() + 1 + offset, mentionsAt, carry); places != 0; places &= places - 1) {
                const std::size_t place = at + offset + static_cast<std::size_t>(std::countr_zero(places));
                if (place >= size) break;
                if (mayFind(place)) return place;
            }
        }
        return size;
    }
#endif
    for (; at < size; ++at) {
        if (mayFind(at)) return at;
    }
    return size;
}

inline bool Scan::wordAt(std::size_t at, std::size_t& next) {
    const WordsOfByte& candidates = wordsByFirstByte[text.at(at)];
    for (std::size_t k = 0; k < candidates.count; ++k) {
        const Word& word = words[candidates.indices[k]];
        const std::size_t end = wordEnd(text, at, word.text);
        if (end == std::string_view::npos) continue;
        if (labelled(word, at, end, next)) return true;
    }
    return false;
}

inline std::size_t Scan::nextSlash(std::size_t from) {
    if (!slashKnown || from > slash) {
        const std::size_t found = text.bytes.find('/', from);
        slash = found == std::string_view::npos ? text.size() : found;
        slashKnown = true;
    }
    return slash;
}

void Scan::run() {
    mentionsAt = text.bytes.find('@') != std::string_view::npos;
    logins();
    const std::size_t size = text.size();
    std::size_t at = 0;
    while ((at = candidateFrom(at)) < size) {
        std::size_t next = at + 1;
        const unsigned char c = text.at(at);
        bool hit = false;
        const bool tokenStart = at == 0 || !isTokenByte(text.at(at - 1)) || text.at(at - 1) == '/' || text.at(at - 1) == '=';
        if (c == '-' && text.at(at + 1) == '-' && text.at(at + 2) == '-' && text.at(at + 3) == '-' && text.at(at + 4) == '-') {
            hit = armourAt(at, next);
        } else if (c == 0xE5 && (text.exactly(at, "密码") || text.exactly(at, "口令"))) {
            hit = sharedAt(at, next);
        }
        if (!hit && (c == '-' || c == '/') && tokenStart) hit = flagAt(at, next);
        if (!hit && c == ':') {
            hit = text.exactly(at, "://") ? linkAt(at, next) : hashAt(at, next);
        }
        if (!hit && (c == 'e' || c == 'p') && (text.has(at, "echo") || text.has(at, "printf")) && wordStart(at)) hit = pipedAt(at, next);
        if (!hit && (c == 'r' || c == 'h' || c == 'm') && wordStart(at)) hit = placedAt(at, next);
        if (!hit && c == 'W' && text.exactly(at, "WIFI:")) hit = wifiAt(at, next);
        if (!hit && lower(c) == 'i' && text.has(at, "identified with") && wordStart(at)) hit = identifiedAt(at, next);
        if (!hit && c == ':' && !text.exactly(at, "://")) hit = pgpassAt(at, next);
        if (!hit && mentionsAt && isLetter(c) && (at == 0 || isBlank(text.at(at - 1)) || text.at(at - 1) == '\n') && nextSlash(at) - at <= 32)
            hit = connectAt(at, next);
        if (!hit && isAlnum(c) && tokenStart) hit = tokenAt(at, next);
        if (!hit && mayBeginWord(c, text.at(at + 1))) hit = wordAt(at, next);
        if (hit) {
            // What a credential's range took in (a token it ended inside, a value beyond the
            // look-ahead) is never read again: every byte is looked at from one place only.
            at = std::max({next, at + 1, floor});
            continue;
        }
        at = next;
    }
}

std::vector<Found> Scan::joined() {
    found.insert(found.end(), typed.begin(), typed.end());
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
    std::vector<Found> out;
    for (const Found& each : found) {
        if (!out.empty() && each.start <= out.back().end) {
            out.back().end = std::max(out.back().end, each.end);
            out.back().kind = std::max(out.back().kind, each.kind);
            continue;
        }
        out.push_back(each);
    }
    return out;
}

}  // namespace brivel::credentialscan

namespace brivel {

using namespace credentialscan;

std::vector<Found> CredentialForms::found(std::string_view text) { return found(text, Search::fastest); }

std::vector<Found> CredentialForms::found(std::string_view text, Search search) {
    Scan scan{Bytes{text}, {}, {}, 0, false, 0, 0, search};
    scan.run();
    return scan.joined();
}

bool CredentialForms::holds(std::string_view text) { return !found(text).empty(); }

std::string CredentialForms::masked(std::string_view text, const Placeholders& placeholders) {
    return masked(text, found(text), placeholders);
}

std::string CredentialForms::masked(std::string_view text, const std::vector<Found>& ranges, const Placeholders& placeholders) {
    if (ranges.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Found& range : ranges) {
        out.append(text, copied, range.start - copied);
        out += range.kind == Kind::key ? placeholders.key : range.kind == Kind::login ? placeholders.login : placeholders.other;
        copied = range.end;
    }
    out.append(text, copied);
    return out;
}

void CredentialForms::mask(std::string& text, const Placeholders& placeholders) {
    const std::vector<Found> ranges = found(text);
    if (!ranges.empty()) text = masked(text, ranges, placeholders);
}

std::vector<std::string_view> CredentialForms::requiredLiterals() {
    std::vector<std::string_view> literals;
    for (const Word& word : words) literals.push_back(word.text);
    for (const std::string_view hook : hooks) literals.push_back(hook);
    for (const std::string_view other :
         {"-p ", "-P", "/p:", "-u ", "--user=", "-a ", "redis-cli ", "echo ", "printf ", "| sudo -S", "://", "ss://", ":$6$", ":{SHA}",
          "-----BEGIN", "-----END", "-----begin", "密码都是", "ssh a@b\n", "AKIA", "AIza", "eyJ", "ZXlK", "MIIE", "AGE-SECRET-KEY-1", "1//0",
          "12345678:AA", "abcQ~", "AC", "dapi", "sk-", "<password>", "Bearer ", "123456789012345|", "WIFI:S:a;P:",
          "IDENTIFIED WITH a BY ", "rabbitmqctl add_user a ", "htpasswd -b f a ", "mc alias set a b c ", "h:5432:d:u:", "sqlplus a/"})
        literals.push_back(other);
    return literals;
}

const CredentialForms::Screen& CredentialForms::screen() {
    static const Screen instance;
    return instance;
}

}  // namespace brivel
