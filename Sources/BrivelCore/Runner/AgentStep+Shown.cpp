#include "BrivelCore/Workspace/AgentStep.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

namespace {

AgentStep::Kind toolKind(std::string_view name) {
    const std::string lower = Text::lowercased(name);
    const auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The first matching rule decides: a "todo" list tool that writes is still a tool.
    static constexpr std::array<std::pair<std::string_view, AgentStep::Kind>, 12> rules = {{
        {"todo", AgentStep::Kind::tool},
        {"shell", AgentStep::Kind::run},
        {"bash", AgentStep::Kind::run},
        {"terminal", AgentStep::Kind::run},
        {"grep", AgentStep::Kind::search},
        {"glob", AgentStep::Kind::search},
        {"search", AgentStep::Kind::search},
        {"edit", AgentStep::Kind::edit},
        {"write", AgentStep::Kind::edit},
        {"delete", AgentStep::Kind::edit},
        {"replace", AgentStep::Kind::edit},
        {"read", AgentStep::Kind::read},
    }};
    for (const auto& [part, kind] : rules) {
        if (has(part)) return kind;
    }
    return lower == "ls" ? AgentStep::Kind::read : AgentStep::Kind::tool;
}

// The text without any `part` (left to right, as found): `text` itself when none occurs, else a
// view of `storage`, which holds the rest. Text::find is not slowed down by a part whose first
// byte is common (the "/" of a folder), and it passes over a long text faster than memmem.
std::string_view removedAll(std::string_view text, std::string_view part, std::string& storage) {
    if (part.empty()) return text;
    std::size_t at = Text::find(text, part);
    if (at == std::string_view::npos) return text;
    storage.clear();
    storage.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string_view::npos; from = at + part.size(), at = Text::find(text, part, from)) {
        storage.append(text, from, at - from);
    }
    storage.append(text, from);
    return storage;
}

// The code point of the UTF-8 sequence at `at` and its length; an ill-formed byte reads as itself
// with length 1, which no white space test accepts.
std::pair<char32_t, std::size_t> decoded(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return {c, length};
}

// How a byte at a code point's start settles whether white space begins there. Only a few lead
// bytes can start a White_Space code point (U+0085 and U+00A0 after C2, U+1680 after E1,
// U+2000 to U+205F after E2, U+3000 after E3); the other well-formed sequences are skipped whole.
// An ill-formed sequence reads as its lead byte alone (see `decoded`), so a stray 0x85 or 0xA0,
// and the overlong forms after C0, C1, E0 and F0 to FF, are still looked up.
enum class Start : unsigned char { text, blank, skip, lookUp };

constexpr std::array<Start, 256> starts = [] {
    std::array<Start, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        Start start = Start::lookUp;
        if (byte < 0x80) {
            start = byte == ' ' || (byte >= '\t' && byte <= '\r') ? Start::blank : Start::text;
        } else if (byte < 0xC0) {
            start = byte == 0x85 || byte == 0xA0 ? Start::blank : Start::text;
        } else if ((byte >= 0xC3 && byte <= 0xDF) || (byte >= 0xE4 && byte <= 0xEF)) {
            start = Start::skip;  // U+00C0 to U+07FF, U+4000 to U+FFFF, or the lead byte alone
        }
        table[static_cast<std::size_t>(byte)] = start;
    }
    return table;
}();

// The length of the white space or line break at `at`, or 0 when none starts there.
std::size_t blankAt(std::string_view text, std::size_t at) {
    switch (starts[static_cast<unsigned char>(text[at])]) {
        case Start::blank: return 1;
        case Start::lookUp: {
            const auto [c, size] = decoded(text, at);
            return Text::isWhitespaceOrLineBreak(c) ? size : 0;
        }
        case Start::text:
        case Start::skip: return 0;
    }
    return 0;
}

// The length of the well-formed sequence at `at` whose lead byte `starts` marks to be skipped,
// or 0 (also at the end).
std::size_t skippedAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size() || starts[byte(at)] != Start::skip) return 0;
    const std::size_t length = byte(at) >= 0xE0 ? 3 : 2;
    if (at + length > text.size() || (byte(at + 1) & 0xC0) != 0x80) return 0;
    return length == 2 || (byte(at + 2) & 0xC0) == 0x80 ? length : 0;
}

// Eight bytes read as one word; a mask has bit 7 of each byte set where the byte passes a test.
constexpr std::uint64_t ones = 0x0101010101010101, high = ones * 0x80;

// The bytes whose low seven bits are at least `low`: with bit 7 set first, no subtraction borrows
// from the next byte.
constexpr std::uint64_t lowBitsAtLeast(std::uint64_t word, unsigned char low) {
    return ((word | high) - ones * low) & high;
}

// Printable ASCII other than the space: never white space, never part of a longer code point.
bool plain(unsigned char byte) { return byte > ' ' && byte < 0x80; }

// Where the run of `plain` bytes from `at` ends, looked at eight bytes at a time.
std::size_t plainRunEnd(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t other = (word | ~lowBitsAtLeast(word, ' ' + 1)) & high;
        if (other != 0) return at + static_cast<std::size_t>(std::countr_zero(other)) / 8;
    }
    while (at < text.size() && plain(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

#if defined(__x86_64__)
// In well-formed UTF-8, white space can begin only at a byte up to the space or at one of the
// lead bytes C2, E1, E2 and E3 (see `starts`); every other byte is inside a code point that is no
// white space.
bool mayBeginBlank(unsigned char byte) { return byte <= ' ' || byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3); }

__attribute__((target("avx2"))) __m256i mayBeginBlank(__m256i bytes) {
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(' ')), bytes);
    const __m256i fromE1 = _mm256_sub_epi8(bytes, _mm256_set1_epi8(char(0xE1)));
    const __m256i lead = _mm256_cmpeq_epi8(_mm256_min_epu8(fromE1, _mm256_set1_epi8(2)), fromE1);
    return _mm256_or_si256(_mm256_or_si256(low, lead), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(char(0xC2))));
}

// The places of the 32 bytes from `data` where white space may begin, other than single spaces
// before a code point that is no white space; the 33rd byte is read.
__attribute__((target("avx2"))) std::uint32_t blankPlaces(const char* data) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 1));
    const __m256i single = _mm256_andnot_si256(mayBeginBlank(after), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(single, mayBeginBlank(bytes))));
}

// For `collapsedWith` on well-formed text: the next place where white space may begin, other
// than a single space between two code points that are no white space, 32 bytes at a time.
__attribute__((target("avx2"))) std::size_t blankCandidateAVX2(std::string_view text, std::size_t at) {
    const char* data = text.data();
    if (at == 0 && !text.empty() && mayBeginBlank(static_cast<unsigned char>(text[0]))) return 0;
    const auto found = [data](std::size_t from) { return blankPlaces(data + from); };
    for (; at + 33 <= text.size(); at += 32) {
        if (const std::uint32_t places = found(at)) return at + static_cast<std::size_t>(std::countr_zero(places));
    }
    if (text.size() >= 33 && at + 1 < text.size()) {
        // The last bytes but one, in a window that ends there; the places before `at` are left out.
        const std::size_t from = text.size() - 33;
        if (const std::uint32_t places = found(from) >> (at - from)) return at + static_cast<std::size_t>(std::countr_zero(places));
        at = text.size() - 1;
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == ' ' && at + 1 < text.size() && !mayBeginBlank(static_cast<unsigned char>(text[at + 1]))) continue;
        if (mayBeginBlank(byte)) return at;
    }
    return at;
}
#endif

// The pieces between runs of white space and line breaks, joined by single spaces. Text between
// runs that are a single space already is copied as it stands. `next` gives, from a code point's
// start after one that is no white space, the first place at or after it where white space may
// begin; only there is the text decoded.
template <class Next>
void collapsedWith(std::string_view text, Next next, std::string& result) {
    result.clear();
    result.reserve(text.size());
    std::size_t copied = 0;  // text before it is in the result, or dropped
    for (std::size_t at = next(text, 0); at < text.size(); at = next(text, at)) {
        // Here the byte before `at` ends a code point that is no white space.
        if (text[at] == ' ' && at > 0 && at + 1 < text.size() && plain(static_cast<unsigned char>(text[at + 1]))) {
            at += 2;
            continue;
        }
        const std::size_t first = blankAt(text, at);
        if (first == 0) {
            at += starts[static_cast<unsigned char>(text[at])] == Start::text ? 1 : decoded(text, at).second;
            // Chinese, Japanese and Korean text: the code points skipped whole that follow.
            while (const std::size_t length = skippedAt(text, at)) at += length;
            continue;
        }
        const std::size_t runStart = at;
        at += first;
        while (at < text.size()) {
            const std::size_t length = blankAt(text, at);
            if (length == 0) break;
            at += length;
        }
        if (runStart == 0 || at == text.size()) {
            // Blanks at either end go; the piece before the last ones is copied below.
            if (runStart > 0) result.append(text, copied, runStart - copied);
            copied = at;
        } else if (at - runStart != 1 || text[runStart] != ' ') {
            result.append(text, copied, runStart - copied);
            result.push_back(' ');
            copied = at;
        }
    }
    result.append(text, copied);
}

// Runs of printable ASCII are passed over a word at a time, and only the few lead bytes above
// need decoding to be told apart from white space; well-formed text with AVX2 at hand is looked
// at 32 bytes at a time. `wellFormed` tells whether the text, and so the result, is well-formed
// UTF-8. The result is left in `result`.
void collapsedWhitespace(std::string_view text, bool& wellFormed, std::string& result) {
    wellFormed = Text::isValidUTF8(text);
#if defined(__x86_64__)
    if (hasAVX2() && wellFormed) return collapsedWith(text, blankCandidateAVX2, result);
#endif
    collapsedWith(text, plainRunEnd, result);
}

// Where the first `count` code points of the text end (its size when it has fewer): a code point
// begins at every byte that is no UTF-8 continuation byte, counted eight bytes at a time.
std::size_t codePointsEnd(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // Continuation bytes have bit 7 set and bit 6 clear; multiplying their ones sums them in
        // the top byte (std::popcount is a library call without a popcnt instruction).
        const std::uint64_t continuations = (word & ~(word << 1) & high) >> 7;
        const auto begun = static_cast<std::size_t>(8 - ((continuations * ones) >> 56));
        if (begun > count) break;
        count -= begun;
    }
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (count == 0) return at;
        --count;
    }
    return text.size();
}

// The text cut to `limit` characters and "…" when it has more, else nothing: what
// `characterCount(text) > limit ? truncated(text, limit, "…") : nothing` gives, walking the text
// once in the common case. A result that is the text itself is no cut unless the text ends in
// "…"; one that is a prefix of the text and "…" is a cut (repairing an ill-formed text never
// gives that form). Anything else is counted.
std::optional<std::string> cutWhenLonger(std::string_view text, std::size_t limit) {
    static constexpr std::string_view marker = "…";
    std::string cut = Text::truncated(text, limit, marker);
    if (cut == text) {
        if (!text.ends_with(marker)) return std::nullopt;
    } else if (cut.ends_with(marker) && cut.size() - marker.size() < text.size() &&
               text.starts_with(std::string_view(cut).substr(0, cut.size() - marker.size()))) {
        return cut;
    }
    if (Text::characterCount(text) > limit) return cut;
    return std::nullopt;
}

}  // namespace

AgentStep AgentStep::tool(std::string_view name, const JsonObject& input) {
    const Kind kind = toolKind(name);
    std::string_view detail;
    for (const std::string_view key : detailKeys) {
        const Json* value = input.find(key);
        if (value != nullptr && value->isString() && !value->stringValue().empty()) {
            detail = value->stringValue();
            break;
        }
    }
    if (kind == Kind::tool) {
        return AgentStep(kind, detail.empty() ? std::string(name) : std::string(name) + " " + std::string(detail));
    }
    return AgentStep(kind, std::string(detail.empty() ? name : detail));
}

std::optional<AgentStep> AgentStep::shown(Kind kind, std::string_view text, std::string_view directory) {
    static constexpr std::size_t shownCharacters = 240;
    // Kept from step to step, so that shaping a step mostly needs no memory for them; what a
    // huge text left is let go.
    thread_local std::string folder, withoutFolder, withoutBold, collapsed;
    for (std::string* kept : {&withoutFolder, &withoutBold, &collapsed}) {
        if (kept->capacity() > 1 << 20) std::string().swap(*kept);
    }
    folder.assign(directory).push_back('/');
    std::string_view shownText = removedAll(text, folder, withoutFolder);
    if (kind == Kind::say) shownText = removedAll(shownText, "**", withoutBold);

    // The whole text is masked: a secret can reach from the shown part far past it (a key's body
    // before its end marker). Only the first 240 characters are shown, so a long masked text is
    // collapsed in a prefix of whole code points: that gives the start of the whole text's
    // collapsed form, and once it holds more than 240 characters, their cut. The prefix first
    // holds 320 code points, which fills the step unless blanks or combining marks take many of
    // them; one too short is grown fourfold, until the whole text is collapsed.
    std::string maskedStorage;
    const std::string_view masked = SessionCatalog::cleaned(shownText, maskedStorage);
    for (std::size_t codePoints = 320;; codePoints *= 4) {
        const std::size_t end = codePointsEnd(masked, codePoints);
        if (end == masked.size()) break;
        bool wellFormed = false;
        collapsedWhitespace(masked.substr(0, end), wellFormed, collapsed);
        if (auto cutPrefix = cutWhenLonger(collapsed, shownCharacters)) return AgentStep(kind, std::move(*cutPrefix));
    }
    bool wellFormed = false;
    collapsedWhitespace(masked, wellFormed, collapsed);
    if (collapsed.empty()) return std::nullopt;
    // No more code points than characters to show, in text that needs no repair (no more bytes,
    // for a start): nothing to cut, as every character holds at least one code point.
    if (collapsed.size() <= shownCharacters || (wellFormed && codePointsEnd(collapsed, shownCharacters) == collapsed.size())) {
        return AgentStep(kind, collapsed);
    }
    return AgentStep(kind, Text::truncated(collapsed, shownCharacters, "…"));
}

}  // namespace brivel
