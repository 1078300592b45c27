#pragma once

#include <charconv>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text rules on UTF-8 std::string values, backed by ICU.
//
// Every function that returns a std::string returns well-formed UTF-8: ill-formed input is read
// with each bad sequence replaced by U+FFFD, never rejected. "Character" means a user-perceived
// character (an extended grapheme cluster): "é" written as e + U+0301, a flag, a family emoji
// joined by ZWJ and "\r\n" are one character each. Offsets and ranges are UTF-8 byte offsets.
// All functions are thread-safe and independent of the process locale.
namespace brivel::Text {

// A byte range [start, end) in a UTF-8 text.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t length() const { return end - start; }
    bool operator==(const Range&) const = default;
};

// --- UTF-8 ---------------------------------------------------------------------------------

bool isValidUTF8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart).
std::string repairedUTF8(std::string_view text);

// The code points of the text (ill-formed sequences read as U+FFFD), and back.
std::u32string codePoints(std::string_view text);
std::string utf8(std::u32string_view codePoints);
std::string utf8(char32_t codePoint);

// --- Code point classes ----------------------------------------------------------------------

// White space without line breaks: general category Zs and the tab (U+0009).
bool isWhitespace(char32_t c);
// Line breaks: LF, VT, FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028), PARAGRAPH SEPARATOR (U+2029).
bool isLineBreak(char32_t c);
// Both of the above: exactly the Unicode White_Space property (U+3000 ideographic space included).
bool isWhitespaceOrLineBreak(char32_t c);
// Control and format characters: general categories Cc and Cf (line feed, tab, ZWJ, BOM, ...).
bool isControl(char32_t c);
// Punctuation: general categories Pc, Pd, Ps, Pe, Pi, Pf and Po.
bool isPunctuation(char32_t c);
// Letters: the Alphabetic property (Latin, Han, kana, ...).
bool isLetter(char32_t c);
// Math, currency, modifier and other symbols (the general categories Sm, Sc, Sk and So).
bool isSymbol(char32_t c);
// Numbers: any Numeric_Type (ASCII and full-width digits, Roman numerals, 一 二 三 ...).
bool isNumber(char32_t c);
// The Ideographic property (Han ideographs, 〇, ...).
bool isIdeographic(char32_t c);

// --- Trimming and lines ----------------------------------------------------------------------

// The text without white space and line breaks at both ends (isWhitespaceOrLineBreak). Inner
// characters are kept.
std::string trimmed(std::string_view text);

// The text without white space at both ends, keeping line breaks (isWhitespace).
std::string trimmedOfWhitespace(std::string_view text);

// The text without the code points that `test` accepts, or that `characters` lists, at both ends.
std::string trimming(std::string_view text, bool (*test)(char32_t));
std::string trimming(std::string_view text, std::u32string_view characters);

// The text with every run of white space and line breaks made one blank, and none at either end:
// " a \n\n b " gives "a b".
std::string singleSpaced(std::string_view text);

// The items with `separator` between each two.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// The non-empty pieces of the text between `separator`s, as views into `text`: "/a//b/" cut at
// '/' gives "a", "b"; a text of nothing but separators gives none.
std::vector<std::string_view> pieces(std::string_view text, char separator);

enum class EmptyLines { keep, omit };
// Whether "\r\n" is one line break, or two: every line-break code point on its own, so that the
// pair leaves an empty line between its halves.
enum class CarriageReturnLineFeed { oneBreak, twoBreaks };

// The text split at every line break (isLineBreak; "\r\n" is one break unless told otherwise).
// The pieces are views into `text` and keep its bytes as they are. With EmptyLines::keep,
// "a\n\nb\n" gives "a", "", "b", ""; an empty text gives one empty line (none with
// EmptyLines::omit).
std::vector<std::string_view> lines(std::string_view text, EmptyLines empty = EmptyLines::keep,
                                    CarriageReturnLineFeed pair = CarriageReturnLineFeed::oneBreak);

// --- Numbers ---------------------------------------------------------------------------------

// The whole text read as a Number by std::from_chars: decimal digits after an optional "-" (no
// "+", no blanks), and for a floating-point Number a fraction and an exponent too. Nothing for
// any other text, an empty one, or a value out of the Number's range.
template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// --- Normalisation, case and width -----------------------------------------------------------

// Unicode canonical composition (NFC).
std::string nfc(std::string_view text);

// Full Unicode case mappings in the root locale (never the process locale): "İ" lower-cases to
// "i̇", "ß" upper-cases to "SS".
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Full Unicode case folding ("ß" and "SS" both fold to "ss"), for comparisons without regard to
// case.
std::string caseFolded(std::string_view text);

// The characters of the Halfwidth and Fullwidth Forms block (U+FF00 to U+FFEF) replaced by their
// ordinary forms: "ＡＢＣ１２３！" gives "ABC123!", half-width katakana become full-width katakana.
// Other characters, the ideographic space U+3000 among them, are kept.
std::string widthFolded(std::string_view text);

// --- Byte search -----------------------------------------------------------------------------

// Whether `part` occurs in `text`, byte for byte (an empty part always does). Not through find,
// which stops at every byte equal to the part's first (the first byte of 密 begins a good share
// of all Chinese characters): with AVX2, 32 places at a time are tested for the part's first byte
// together with its rarest other one; otherwise, and for the last places, memmem.
bool contains(std::string_view text, std::string_view part);
// Where `part` first begins in `text` at or after `from`, by the same search; npos when it does
// not (an empty part begins at `from`, as with find).
std::size_t find(std::string_view text, std::string_view part, std::size_t from = 0);

// Whether `part`, in lower case, occurs in `text` with its ASCII letters in either case ("Cache"
// and "CACHE" hold "cache"); other bytes are compared as they are.
bool containsFoldingASCII(std::string_view text, std::string_view part);

// --- Comparison without regard to case -------------------------------------------------------
// These compare case-folded code points, without regard to locale. The texts are not normalised:
// bring both to NFC first where decomposed input can occur.

// The first place where `needle` occurs in `text` ignoring case, as a range of `text`. An empty
// needle is never found, as with the platform's string search.
std::optional<Range> findIgnoringCase(std::string_view text, std::string_view needle);
bool containsIgnoringCase(std::string_view text, std::string_view needle);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::strong_ordering compareIgnoringCase(std::string_view a, std::string_view b);

// The order of names in a file browser: digit runs by numeric value ("file 9" before
// "file 10"), then letters without regard to case, case deciding only between otherwise equal
// names. Uses the root collation, so it does not depend on the machine's locale.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// --- User-perceived characters ---------------------------------------------------------------

std::size_t characterCount(std::string_view text);

// The characters of the text, in order, each as its own string.
std::vector<std::string> characters(std::string_view text);

// The first or last `count` characters (the whole text when it has fewer).
std::string characterPrefix(std::string_view text, std::size_t count);
std::string characterSuffix(std::string_view text, std::size_t count);

// At most `count` characters starting at character `offset` (0-based); empty past the end.
std::string characterSubstring(std::string_view text, std::size_t offset, std::size_t count);

// The text when it has at most `limit` characters; otherwise its first `limit` characters
// followed by `marker` ("…", "……（此处有节选）", or nothing). A cut never splits a character.
std::string truncated(std::string_view text, std::size_t limit, std::string_view marker = "");

// The mark that ends every text a budget cut short before it goes into a prompt or an answer.
inline constexpr std::string_view excerptMark = "……（此处有节选）";

}  // namespace brivel::Text
