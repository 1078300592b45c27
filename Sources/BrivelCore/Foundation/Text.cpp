#include "BrivelCore/Foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <simdjson.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "BrivelCore/Foundation/ICUStatus.hpp"
#include "BrivelCore/Foundation/Processor.hpp"

namespace brivel::Text {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr std::string_view replacementUTF8 = "\xEF\xBF\xBD";

const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool isASCII(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; n > 0; ++p, --n) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

// Decodes the code point at `i` and moves `i` past it; an ill-formed sequence reads as U+FFFD.
char32_t decode(std::string_view text, std::size_t& i) {
    UChar32 c;
    U8_NEXT(bytes(text), i, text.size(), c);
    return c < 0 ? replacementCharacter : static_cast<char32_t>(c);
}

// Decodes the code point that ends at `i` (in well-formed text) and moves `i` to its start.
char32_t decodeBefore(std::string_view text, std::size_t start, std::size_t& i) {
    // ICU's backward step takes 32-bit offsets; step within the last few bytes before `i`.
    std::size_t base = i - std::min<std::size_t>(i - start, U8_MAX_LENGTH);
    int32_t offset = static_cast<int32_t>(i - base);
    UChar32 c;
    U8_PREV(bytes(text) + base, 0, offset, c);
    i = base + static_cast<std::size_t>(offset);
    return c < 0 ? replacementCharacter : static_cast<char32_t>(c);
}

void appendUTF8(std::string& out, char32_t c) {
    char buffer[U8_MAX_LENGTH];
    std::size_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    if (error) {
        out += replacementUTF8;
    } else {
        out.append(buffer, length);
    }
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// The text as given when it is well-formed, else a repaired copy, so that ICU only ever sees
// well-formed UTF-8.
class WellFormed {
public:
    explicit WellFormed(std::string_view text) : view_(text) {
        if (!isValidUTF8(text)) {
            repaired_ = repairedUTF8(text);
            view_ = repaired_;
        }
    }
    WellFormed(const WellFormed&) = delete;
    WellFormed& operator=(const WellFormed&) = delete;

    std::string_view view() const { return view_; }
    icu::StringPiece piece() const { return icu::StringPiece(view_.data(), static_cast<int32_t>(view_.size())); }

private:
    std::string repaired_;
    std::string_view view_;
};

template <class Test>
std::string trimmedWith(std::string_view input, Test test) {
    WellFormed text(input);
    std::string_view s = text.view();
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!test(decode(s, next))) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t previous = end;
        if (!test(decodeBefore(s, start, previous))) break;
        end = previous;
    }
    return std::string(s.substr(start, end - start));
}

// Appends the full case folding of one code point.
void appendFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += asciiLower(static_cast<char>(c));
        return;
    }
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEFOLDED)) {
        appendUTF8(out, c);
        return;
    }
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, c);
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
    throwIfFailed(status, "case folding");
    for (int32_t i = 0; i < length;) {
        UChar32 f;
        U16_NEXT(folded, i, length, f);
        appendUTF8(out, static_cast<char32_t>(f));
    }
}

// --- User-perceived characters ---------------------------------------------------------------
//
// ICU's character break iterator is exact but slow, so the walk below only hands it the stretches
// that need it. A code point whose Grapheme_Cluster_Break value is Other, Control, CR or LF
// ("simple") forms a character on its own unless an extending code point follows it (or it is
// the CR of a CRLF), and there is always a boundary between two simple code points other than
// CR LF: no rule of the segmentation looks further back than that. So the walk steps through
// simple code points itself and gives the iterator only the stretch from the last boundary before
// a complex code point to the next boundary between two simple ones.

enum class BreakKind { other, control, carriageReturn, lineFeed, complex };

BreakKind breakKind(char32_t c) {
    if (c < 0x80) {
        if (c == '\r') return BreakKind::carriageReturn;
        if (c == '\n') return BreakKind::lineFeed;
        return c < 0x20 || c == 0x7F ? BreakKind::control : BreakKind::other;
    }
    if (c >= 0x4E00 && c <= 0x9FFF) return BreakKind::other;  // CJK ideographs, the common case
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_OTHER: return BreakKind::other;
        case U_GCB_CONTROL: return BreakKind::control;
        case U_GCB_CR: return BreakKind::carriageReturn;
        case U_GCB_LF: return BreakKind::lineFeed;
        default: return BreakKind::complex;
    }
}

icu::BreakIterator& characterBreakIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        throwIfFailed(status, "character break iterator");
        return iterator;
    }();
    // Break iterators are not thread-safe: one per thread, cloned from a prototype never used.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator(prototype->clone());
    return *iterator;
}

// Steps through the characters of well-formed UTF-8 text.
class CharacterWalker {
public:
    explicit CharacterWalker(std::string_view text) : text_(text) {}
    ~CharacterWalker() { utext_close(&window_); }
    CharacterWalker(const CharacterWalker&) = delete;
    CharacterWalker& operator=(const CharacterWalker&) = delete;

    // Moves past the next character and returns the byte offset of its end, or nullopt at the end.
    std::optional<std::size_t> next() {
        if (position_ >= text_.size()) return std::nullopt;
        if (position_ < windowEnd_) {
            int32_t boundary = iterator_->next();
            position_ = boundary == icu::BreakIterator::DONE ? windowEnd_ : windowStart_ + static_cast<std::size_t>(boundary);
            return position_;
        }
        // Most text is printable ASCII and common ideographs: such a code point followed by one
        // of those, by any ASCII or by the end is a character of its own, known without decoding.
        if (const std::size_t end = plainEnd(position_);
            end != 0 && (end == text_.size() || static_cast<unsigned char>(text_[end]) < 0x80 || plainEnd(end) != 0)) {
            return position_ = end;
        }
        std::size_t end;
        BreakKind kind = kindAt(position_, end);
        switch (kind) {
            case BreakKind::carriageReturn:
                if (end < text_.size() && text_[end] == '\n') ++end;
                return position_ = end;
            case BreakKind::control:
            case BreakKind::lineFeed:
                return position_ = end;
            case BreakKind::other: {
                std::size_t after;
                if (end == text_.size() || kindAt(end, after) != BreakKind::complex) return position_ = end;
                break;
            }
            case BreakKind::complex:
                break;
        }
        openWindow();
        return next();
    }

    // Moves past up to `count` characters; returns the byte offset reached. Outside a window, a
    // run of printable ASCII is passed at once but for its last byte: each of the others is a
    // character of its own, whatever follows the run.
    std::size_t skip(std::size_t count) {
        while (count > 0) {
            if (position_ >= windowEnd_) {
                const std::size_t run = printableRun(position_, count + 1);
                if (run > 1) {
                    position_ += run - 1;
                    count -= run - 1;
                    continue;
                }
            }
            if (!next()) break;
            --count;
        }
        return position_;
    }

private:
    // The end of the code point at `at` when it is printable ASCII or a CJK ideograph of
    // U+4E00 to U+9FFF (break kind other, as breakKind says), else 0. The text is well-formed, so
    // a lead byte E5 to E9, or E4 before B8 to BF, starts one of those ideographs.
    std::size_t plainEnd(std::size_t at) const {
        const auto lead = static_cast<unsigned char>(text_[at]);
        if (lead >= 0x20 && lead < 0x7F) return at + 1;
        if (lead >= 0xE5 && lead <= 0xE9) return at + 3;
        if (lead == 0xE4 && static_cast<unsigned char>(text_[at + 1]) >= 0xB8) return at + 3;
        return 0;
    }

    // The number of printable ASCII bytes from `at`, counting at most `most`, eight at a time.
    std::size_t printableRun(std::size_t at, std::size_t most) const {
        const std::size_t end = std::min(text_.size(), at + most);
        std::size_t index = at;
        for (; index + 8 <= end; index += 8) {
            std::uint64_t word;
            std::memcpy(&word, text_.data() + index, 8);
            // Bit 7 of a byte set when it is below 0x20, at least 0x7F, or not ASCII.
            constexpr std::uint64_t ones = 0x0101010101010101, high = ones * 0x80;
            const std::uint64_t low = ((word | high) - ones * 0x20) ^ high;
            const std::uint64_t top = (word | high) - ones * 0x7F;
            const std::uint64_t other = (word | (low & high) | top) & high;
            if (other != 0) return index - at + static_cast<std::size_t>(std::countr_zero(other)) / 8;
        }
        while (index < end && static_cast<unsigned char>(text_[index]) >= 0x20 && static_cast<unsigned char>(text_[index]) < 0x7F) ++index;
        return index - at;
    }

    // The break kind of the code point at `at`, and its end. The walk looks one code point ahead,
    // so the last answer is kept for the next step.
    BreakKind kindAt(std::size_t at, std::size_t& end) {
        if (at != aheadAt_) {
            aheadAt_ = at;
            aheadEnd_ = at;
            aheadKind_ = breakKind(decode(text_, aheadEnd_));
        }
        end = aheadEnd_;
        return aheadKind_;
    }

    void openWindow() {
        std::size_t end = position_;
        BreakKind previous = BreakKind::complex;
        while (end < text_.size()) {
            std::size_t after = end;
            BreakKind kind = breakKind(decode(text_, after));
            bool boundary = end > position_ && previous != BreakKind::complex && kind != BreakKind::complex &&
                            !(previous == BreakKind::carriageReturn && kind == BreakKind::lineFeed);
            if (boundary) break;
            previous = kind;
            end = after;
        }
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&window_, text_.data() + position_, static_cast<int64_t>(end - position_), &status);
        throwIfFailed(status, "text access");
        iterator_ = &characterBreakIterator();
        iterator_->setText(&window_, status);
        throwIfFailed(status, "character break iterator");
        iterator_->first();
        windowStart_ = position_;
        windowEnd_ = end;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t windowStart_ = 0;
    std::size_t windowEnd_ = 0;
    icu::BreakIterator* iterator_ = nullptr;
    UText window_ = UTEXT_INITIALIZER;
    std::size_t aheadAt_ = std::string_view::npos;
    std::size_t aheadEnd_ = 0;
    BreakKind aheadKind_ = BreakKind::complex;
};

std::size_t asciiCharacterCount(std::string_view text) {
    std::size_t count = text.size();
    for (std::size_t i = text.find("\r\n"); i != std::string_view::npos; i = text.find("\r\n", i + 2)) --count;
    return count;
}

}  // namespace

// --- UTF-8 ---------------------------------------------------------------------------------

// simdjson's vector check accepts exactly the sequences ICU's U8_NEXT reads as code points (no
// overlong forms, no surrogates, nothing past U+10FFFF) and is many times faster on long texts;
// short ASCII cells, the most common, are cheaper still to scan here.
bool isValidUTF8(std::string_view text) {
    return isASCII(text) || simdjson::validate_utf8(text.data(), text.size());
}

std::string repairedUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        UChar32 c;
        U8_NEXT(bytes(text), i, text.size(), c);
        if (c < 0) {
            out.append(text.substr(runStart, start - runStart));
            out += replacementUTF8;
            runStart = i;
        }
    }
    out.append(text.substr(runStart));
    return out;
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += decode(text, i);
    return out;
}

std::string utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) appendUTF8(out, c);
    return out;
}

std::string utf8(char32_t codePoint) {
    std::string out;
    appendUTF8(out, codePoint);
    return out;
}

// --- Code point classes ----------------------------------------------------------------------

bool isWhitespace(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t';
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrLineBreak(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isControl(char32_t c) {
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }

bool isLetter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool isSymbol(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
}

bool isNumber(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isIdeographic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC); }

// --- Trimming and lines ----------------------------------------------------------------------

std::string trimmed(std::string_view text) { return trimmedWith(text, isWhitespaceOrLineBreak); }

std::string trimmedOfWhitespace(std::string_view text) { return trimmedWith(text, isWhitespace); }

std::string trimming(std::string_view text, bool (*test)(char32_t)) { return trimmedWith(text, test); }

std::string singleSpaced(std::string_view text) {
    std::u32string words;
    bool gap = false;
    for (const char32_t c : codePoints(text)) {
        if (isWhitespaceOrLineBreak(c)) {
            gap = !words.empty();
            continue;
        }
        if (gap) words.push_back(U' ');
        gap = false;
        words.push_back(c);
    }
    return utf8(words);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

std::string trimming(std::string_view text, std::u32string_view characters) {
    return trimmedWith(text, [characters](char32_t c) { return characters.find(c) != std::u32string_view::npos; });
}

std::vector<std::string_view> lines(std::string_view text, EmptyLines empty, CarriageReturnLineFeed pair) {
    std::vector<std::string_view> result;
    auto add = [&](std::size_t start, std::size_t end) {
        if (empty == EmptyLines::keep || end > start) result.push_back(text.substr(start, end - start));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (b >= 0x0A && b <= 0x0D) {
            const bool crlf = b == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            breakLength = crlf && pair == CarriageReturnLineFeed::oneBreak ? 2 : 1;
        } else if (b == 0xC2 && text.substr(i, 2) == "\xC2\x85") {
            breakLength = 2;
        } else if (b == 0xE2 && (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9")) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        add(start, i);
        i += breakLength;
        start = i;
    }
    add(start, text.size());
    return result;
}

// --- Normalisation, case and width -----------------------------------------------------------

std::string nfc(std::string_view input) {
    if (isASCII(input)) return std::string(input);
    WellFormed text(input);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    throwIfFailed(status, "NFC data");
    if (normalizer->isNormalizedUTF8(text.piece(), status) && U_SUCCESS(status)) return std::string(text.view());
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
    normalizer->normalizeUTF8(0, text.piece(), sink, nullptr, status);
    throwIfFailed(status, "NFC normalisation");
    return out;
}

namespace {

// Whether a character of three bytes from `p` is one no case mapping or folding changes: General
// Punctuation (U+2000 to U+206F), CJK symbols, kana and ideographs (U+3000 to U+9FFF) and the
// full-width punctuation and digits (U+FF00 to U+FF20). Chinese text mixed with English is mostly
// made of these and ASCII, and needs no trip through ICU.
bool isCaseless(const unsigned char* p) {
    if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
    return (p[0] >= 0xE3 && p[0] <= 0xE9) || (p[0] == 0xE2 && (p[1] == 0x80 || (p[1] == 0x81 && p[2] <= 0xAF))) ||
           (p[0] == 0xEF && p[1] == 0xBC && p[2] <= 0xA0);
}

// Eight bytes with the ASCII letters from `first` to `last` moved by 0x20 (down for upper case),
// other bytes kept: with the top bits cleared, a byte's top bit is set after adding 0x80 − `first`
// and clear after adding 0x80 − `last` − 1 exactly when it lies between them, and no sum carries
// into the next byte.
std::uint64_t mappedLetters(std::uint64_t word, unsigned char first, unsigned char last, bool down) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
    const std::uint64_t low = word & ~tops;
    const std::uint64_t inside = (low + ones * (0x80u - first)) & ~(low + ones * (0x80u - last - 1u)) & ~word & tops;
    return down ? word - (inside >> 2) : word + (inside >> 2);
}

#if defined(__x86_64__)
// The 32-byte blocks from `from` that hold only ASCII, continuation bytes and the leads E3 to E9
// of well-formed three-byte characters, mapped into `out` at the same place; gives where the
// first other block begins, always at a character's start.
__attribute__((target("avx2"))) std::size_t mappedBlocksAVX2(std::string_view input, char* out, bool upper) {
    const auto* data = input.data();
    const __m256i first = _mm256_set1_epi8(upper ? 'a' - 1 : 'A' - 1), last = _mm256_set1_epi8(upper ? 'z' + 1 : 'Z' + 1);
    const __m256i shift = _mm256_set1_epi8(upper ? -0x20 : 0x20);
    std::uint32_t carried = 0;  // continuation bytes of this block that a lead in the last one calls for
    std::size_t at = 0;
    for (; at + 32 <= input.size(); at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        // Signed bytes: 0x80 to 0xBF are −128 to −65, 0xE3 to 0xE9 are −29 to −23.
        const std::uint32_t ascii = ~std::uint32_t(_mm256_movemask_epi8(bytes));
        const std::uint32_t continuation =
            std::uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes)));
        const std::uint32_t leads = std::uint32_t(_mm256_movemask_epi8(_mm256_andnot_si256(
            _mm256_cmpgt_epi8(_mm256_set1_epi8(-29), bytes), _mm256_cmpgt_epi8(_mm256_set1_epi8(-22), bytes))));
        const std::uint32_t called = leads << 1 | leads << 2 | carried;
        if ((ascii | continuation | leads) != 0xFFFFFFFFu || continuation != called) break;
        carried = (leads >> 30 & 1) | (leads >> 31 & 1) * 3;
        const __m256i letters = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, first), _mm256_cmpgt_epi8(last, bytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_add_epi8(bytes, _mm256_and_si256(letters, shift)));
    }
    // A character begun in the last block mapped is looked at again from its lead: the block's
    // byte 30 (carried 1) or 31 (carried 3).
    if (carried) at -= carried == 1 ? 2 : 1;
    return at;
}
#endif

// The text with its ASCII letters mapped, when every other character is caseless; none otherwise.
std::optional<std::string> mappedWithoutICU(std::string_view input, bool upper) {
    constexpr std::uint64_t tops = 0x8080808080808080ULL;
    std::string out(input);
    std::size_t mapped = 0;  // bytes from the start already checked and mapped
#if defined(__x86_64__)
    if (hasAVX2() && input.size() >= 32) mapped = mappedBlocksAVX2(input, out.data(), upper);
#endif
    const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + mapped;
    const auto* end = reinterpret_cast<const unsigned char*>(input.data()) + input.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & tops)) {
                p += 8;
                continue;
            }
            p += __builtin_ctzll(word & tops) / 8;  // the first byte that is not ASCII
        } else if (*p < 0x80) {
            ++p;
            continue;
        }
        if (end - p < 3 || !isCaseless(p)) return std::nullopt;
        p += 3;
    }
    std::size_t i = mapped;
    for (; i + 8 <= out.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, out.data() + i, 8);
        word = upper ? mappedLetters(word, 'a', 'z', true) : mappedLetters(word, 'A', 'Z', false);
        std::memcpy(out.data() + i, &word, 8);
    }
    for (; i < out.size(); ++i) out[i] = upper ? asciiUpper(out[i]) : asciiLower(out[i]);
    return out;
}

// ASCII text maps byte by byte, and so does text whose other characters have no case; anything
// else goes through ICU's full (multi-character) mapping.
template <class ICUMapping>
std::string mapCase(std::string_view input, char (*ascii)(char), const char* what, ICUMapping icuMapping) {
    if (auto mapped = mappedWithoutICU(input, ascii == asciiUpper)) return std::move(*mapped);
    WellFormed text(input);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
    UErrorCode status = U_ZERO_ERROR;
    icuMapping(text.piece(), sink, status);
    throwIfFailed(status, what);
    return out;
}

}  // namespace

std::string lowercased(std::string_view input) {
    return mapCase(input, asciiLower, "lower-casing", [](icu::StringPiece piece, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    });
}

std::string uppercased(std::string_view input) {
    return mapCase(input, asciiUpper, "upper-casing", [](icu::StringPiece piece, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    });
}

std::string caseFolded(std::string_view input) {
    return mapCase(input, asciiLower, "case folding", [](icu::StringPiece piece, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece, sink, nullptr, status);
    });
}

std::string widthFolded(std::string_view text) {
    // The Halfwidth and Fullwidth Forms block is encoded as EF BC 80 to EF BF AF.
    if (text.find('\xEF') == std::string_view::npos) return std::string(WellFormed(text).view());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFKDInstance(status);
    throwIfFailed(status, "NFKD data");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decode(text, i);
        if (c >= 0xFF01 && c <= 0xFF5E) {
            out += static_cast<char>(c - 0xFEE0);  // full-width ASCII
            continue;
        }
        icu::UnicodeString form;
        if (c >= 0xFF00 && c <= 0xFFEF) {
            int32_t type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
            if ((type == U_DT_WIDE || type == U_DT_NARROW) && decomposition->getRawDecomposition(static_cast<UChar32>(c), form)) {
                form.toUTF8String(out);
                continue;
            }
        }
        appendUTF8(out, c);
    }
    return out;
}

// --- Comparison without regard to case -------------------------------------------------------

std::optional<Range> findIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.empty() || text.empty()) return std::nullopt;
    if (isASCII(text) && isASCII(needle)) {
        auto same = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
        auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(), same);
        if (found == text.end()) return std::nullopt;
        std::size_t start = static_cast<std::size_t>(found - text.begin());
        return Range{start, start + needle.size()};
    }
    std::string foldedNeedle = caseFolded(needle);
    // The folded text, with the start of each code point's folding paired with the code point's
    // offset in `text`, so that a match maps back onto whole code points of the original.
    std::string folded;
    folded.reserve(text.size());
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    marks.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        marks.emplace_back(folded.size(), i);
        appendFolded(folded, decode(text, i));
    }
    marks.emplace_back(folded.size(), text.size());
    std::size_t at = folded.find(foldedNeedle);
    if (at == std::string::npos) return std::nullopt;
    auto byFolded = [](const std::pair<std::size_t, std::size_t>& mark, std::size_t offset) { return mark.first < offset; };
    auto startMark = std::lower_bound(marks.begin(), marks.end(), at + 1, byFolded) - 1;
    auto endMark = std::lower_bound(marks.begin(), marks.end(), at + foldedNeedle.size(), byFolded);
    return Range{startMark->second, endMark->second};
}

namespace {

// How often a byte turns up in logs and JSON, roughly: the structure's punctuation, the blank and
// the common letters most, the bytes of Chinese characters often, the rest seldom.
constexpr std::array<std::uint8_t, 256> commonness = [] {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0x80; byte < 0x100; ++byte) table[std::size_t(byte)] = byte < 0xC0 ? 60 : 40;
    for (int digit = '0'; digit <= '9'; ++digit) table[std::size_t(digit)] = 30;
    constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";  // the most frequent first
    for (std::size_t rank = 0; rank < letters.size(); ++rank) {
        table[std::uint8_t(letters[rank])] = std::uint8_t(50 - rank);
        table[std::uint8_t(letters[rank] - 'a' + 'A')] = std::uint8_t(25 - rank / 2);
    }
    for (const char c : std::string_view("\"{}[]:,/\\ \n")) table[std::uint8_t(c)] = 100;
    return table;
}();

// Whether the byte at `at` is `wanted`; with `fold`, either case of an ASCII letter passes.
template <bool fold>
bool sameByte(char at, char wanted) {
    if constexpr (fold) {
        if (wanted >= 'a' && wanted <= 'z') return (at | 0x20) == wanted;
    }
    return at == wanted;
}

template <bool fold>
bool equalAt(const char* text, std::string_view part) {
    if constexpr (!fold) return std::memcmp(text, part.data(), part.size()) == 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (!sameByte<fold>(text[i], part[i])) return false;
    }
    return true;
}

// Where `part` first begins in `text`, or npos.
template <bool fold>
std::size_t findPlainly(std::string_view text, std::string_view part) {
    if constexpr (!fold) {
        const void* found = ::memmem(text.data(), text.size(), part.data(), part.size());
        return found == nullptr ? std::string_view::npos : std::size_t(static_cast<const char*>(found) - text.data());
    }
    if (part.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (equalAt<fold>(text.data() + at, part)) return at;
    }
    return std::string_view::npos;
}

#if defined(__x86_64__)
// 32 places at once whose bytes are `wanted`: with `fold`, a letter's upper case passes too.
template <bool fold>
__attribute__((target("avx2"))) __m256i sameBytes(__m256i bytes, char wanted) {
    if constexpr (fold) {
        if (wanted >= 'a' && wanted <= 'z') bytes = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
    }
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted));
}

// The places of the 32 from `data` that hold the part's first byte and, at its offset, its byte
// `second`.
template <bool fold>
__attribute__((target("avx2"))) std::uint32_t candidatesAVX2(const char* data, std::string_view part, std::size_t second) {
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i seconds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + second));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(sameBytes<fold>(starts, part[0]), sameBytes<fold>(seconds, part[second]))));
}

// Tests 32 places at a time for the part's first byte and, at its offset, its rarest later one;
// only a place holding both is compared in full. The last places are tested in a window of 32
// that ends with them (the text holds 32 places at least), the ones before `at` left out: a
// search of its own for so few places costs more than the window, and most finds end there.
template <bool fold>
__attribute__((target("avx2"))) std::size_t findAVX2(std::string_view text, std::string_view part, std::size_t second) {
    const char* data = text.data();
    const std::size_t places = text.size() - part.size() + 1;  // where the part could begin
    const auto foundFrom = [&](std::size_t from, std::uint32_t both) {
        for (; both != 0; both &= both - 1) {
            const std::size_t place = from + std::size_t(std::countr_zero(both));
            if (equalAt<fold>(data + place + 1, part.substr(1))) return place;
        }
        return std::string_view::npos;
    };
    std::size_t at = 0;
    for (; at + 32 <= places; at += 32) {
        if (const std::size_t found = foundFrom(at, candidatesAVX2<fold>(data + at, part, second)); found != std::string_view::npos)
            return found;
    }
    if (at == places) return std::string_view::npos;
    const std::size_t from = places - 32;
    return foundFrom(from, candidatesAVX2<fold>(data + from, part, second) >> (at - from) << (at - from));
}
#endif

template <bool fold>
std::size_t findBytes(std::string_view text, std::string_view part) {
#if defined(__x86_64__)
    if (hasAVX2() && part.size() >= 2 && text.size() >= part.size() + 32) {
        std::size_t second = part.size() - 1;
        for (std::size_t i = part.size() - 1; i >= 1; --i) {
            if (commonness[std::uint8_t(part[i])] < commonness[std::uint8_t(part[second])]) second = i;
        }
        return findAVX2<fold>(text, part, second);
    }
#endif
    return findPlainly<fold>(text, part);
}

}  // namespace

std::size_t find(std::string_view text, std::string_view part, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (part.empty()) return from;
    const std::size_t found = findBytes<false>(text.substr(from), part);
    return found == std::string_view::npos ? found : from + found;
}

bool contains(std::string_view text, std::string_view part) { return find(text, part) != std::string_view::npos; }

bool containsFoldingASCII(std::string_view text, std::string_view part) {
    return part.empty() || findBytes<true>(text, part) != std::string_view::npos;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return findIgnoringCase(text, needle).has_value();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return compareIgnoringCase(a, b) == std::strong_ordering::equal;
}

std::strong_ordering compareIgnoringCase(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto order = static_cast<unsigned char>(asciiLower(a[i])) <=> static_cast<unsigned char>(asciiLower(b[i]));
            if (order != 0) return order;
        }
        return a.size() <=> b.size();
    }
    // UTF-8 byte order is code point order.
    int order = caseFolded(a).compare(caseFolded(b));
    return order <=> 0;
}

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    static const std::unique_ptr<icu::Collator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        throwIfFailed(status, "collator");
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        throwIfFailed(status, "collator setting");
        return collator;
    }();
    thread_local const std::unique_ptr<icu::Collator> collator(prototype->clone());
    WellFormed left(a);
    WellFormed right(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compareUTF8(left.piece(), right.piece(), status);
    throwIfFailed(status, "collation");
    return result == UCOL_LESS ? std::weak_ordering::less
         : result == UCOL_GREATER ? std::weak_ordering::greater
                                  : std::weak_ordering::equivalent;
}

// --- User-perceived characters ---------------------------------------------------------------

namespace {

// The count of a text whose characters are each one code point: ASCII (but a CR before an LF),
// the common CJK ideographs, CJK punctuation and full-width forms, none of which joins a
// neighbour into one character. None for any other text, which the break rules must count.
std::optional<std::size_t> countOfSingles(std::string_view text) {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = byte + text.size();
    std::size_t count = 0;
    while (byte < end) {
        if (*byte < 0x80) {
            if (!(byte[0] == '\r' && byte + 1 < end && byte[1] == '\n')) ++count;
            ++byte;
            continue;
        }
        if (end - byte < 3 || (*byte & 0xF0) != 0xE0 || (byte[1] & 0xC0) != 0x80 || (byte[2] & 0xC0) != 0x80)
            return std::nullopt;
        const char32_t c = char32_t(byte[0] & 0x0F) << 12 | char32_t(byte[1] & 0x3F) << 6 | char32_t(byte[2] & 0x3F);
        const bool single = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3001 && c <= 0x3011) ||
                            (c >= 0xFF01 && c <= 0xFF5E);
        if (!single) return std::nullopt;
        ++count;
        byte += 3;
    }
    return count;
}

}  // namespace

std::size_t characterCount(std::string_view input) {
    if (isASCII(input)) return asciiCharacterCount(input);
    if (const auto count = countOfSingles(input)) return *count;
    WellFormed text(input);
    CharacterWalker walker(text.view());
    std::size_t count = 0;
    while (walker.next()) ++count;
    return count;
}

std::vector<std::string> characters(std::string_view input) {
    WellFormed text(input);
    std::vector<std::string> result;
    CharacterWalker walker(text.view());
    std::size_t start = 0;
    while (auto end = walker.next()) {
        result.emplace_back(text.view().substr(start, *end - start));
        start = *end;
    }
    return result;
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    return characterSubstring(text, 0, count);
}

std::string characterSuffix(std::string_view input, std::size_t count) {
    WellFormed text(input);
    std::size_t total = characterCount(text.view());
    if (count >= total) return std::string(text.view());
    CharacterWalker walker(text.view());
    return std::string(text.view().substr(walker.skip(total - count)));
}

std::string characterSubstring(std::string_view input, std::size_t offset, std::size_t count) {
    WellFormed text(input);
    std::string_view s = text.view();
    if (isASCII(s) && s.find('\r') == std::string_view::npos) {
        return offset >= s.size() ? std::string() : std::string(s.substr(offset, count));
    }
    CharacterWalker walker(s);
    std::size_t start = walker.skip(offset);
    std::size_t end = walker.skip(count);
    return std::string(s.substr(start, end - start));
}

std::string truncated(std::string_view input, std::size_t limit, std::string_view marker) {
    WellFormed text(input);
    std::string_view s = text.view();
    std::size_t end;
    if (isASCII(s) && s.find('\r') == std::string_view::npos) {
        end = std::min(limit, s.size());
    } else {
        CharacterWalker walker(s);
        end = walker.skip(limit);
    }
    if (end == s.size()) return std::string(s);
    std::string out(s.substr(0, end));
    out += marker;
    return out;
}

}  // namespace brivel::Text
