/*
 * Runs patterns written in ICU's syntax on RE2, or passes the work to a BacktrackingRegex when the
 * options ask for that engine. The constructor translates the pattern once into RE2's syntax,
 * along with tables that relate RE2's group numbers to the pattern's own. A search wraps its text
 * in a Subject, which gives RE2 well-formed UTF-8, and the methods that need match positions go
 * through one loop that trims what RE2 matched by those tables. Ranges are then mapped back to the
 * caller's bytes, while refused patterns and templates are thrown as RegexError.
 */
#include "BrivelCore/Foundation/Regex.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <re2/re2.h>
#include <simdjson.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include "BrivelCore/Foundation/BacktrackingRegex.hpp"

namespace brivel {

// What the constructor leaves for the searches. With the backtracking engine only `source` and
// `groupCount` are filled in and `re2` stays null, so a method has to test `backtracking_` before
// it touches `re2`.
struct Regex::Compiled {
    std::string source;
    std::unique_ptr<re2::RE2> re2;
    // The groups the pattern itself counts, without the whole match.
    std::size_t groupCount = 0;
    // RE2's number of each group of the pattern (0 for the whole match), and of the groups that
    // stand for trailing look-aheads (see Translator), which the pattern does not count.
    std::vector<int> groups{0};
    // For `a(?=b)|(c)` the look-ahead is RE2's group 1 and `(c)` its group 2, so `hidden` is {1}
    // and `groups` is {0, 2}.
    std::vector<int> hidden;
    // The highest group number in the translated pattern; an array that receives RE2's groups
    // needs one entry more, for the whole match.
    int captures = 0;
    int leading = 0;  // the group that stands for a leading look-behind; 0 for none
};

namespace {

[[noreturn]] void refuse(std::string_view pattern, const std::string& reason) {
    throw RegexError("Invalid regular expression \"" + std::string(pattern) + "\": " + reason);
}

// ---- From ICU's syntax to RE2's ----
//
// RE2 reads \d, \s, \w as ASCII classes and knows only the general categories and scripts, so
// every class and shorthand is worked out as a set of code points (ICU's sets, with ICU's
// definitions) and written out as ranges. "." is written as the class it is in ICU.

const icu::UnicodeSet& namedSet(const char* pattern) {
    // Built once each and only read after (copied), which many threads may do at once.
    static const auto make = [](const char* text) {
        UErrorCode status = U_ZERO_ERROR;
        auto* set = new icu::UnicodeSet(icu::UnicodeString::fromUTF8(text), status);
        if (U_FAILURE(status)) std::abort();  // fixed patterns below
        return set;
    };
    static const icu::UnicodeSet* digit = make("[\\p{Nd}]");
    static const icu::UnicodeSet* space = make("[\\p{White_Space}]");
    static const icu::UnicodeSet* word = make("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]");
    static const icu::UnicodeSet* horizontal = make("[\\p{Zs}\\t]");
    static const icu::UnicodeSet* vertical = make("[\\n\\u000b\\u000c\\r\\u0085\\u2028\\u2029]");
    // Only the first letter counts, and any letter other than d, s, w and h gives the vertical
    // set.
    switch (pattern[0]) {
    case 'd': return *digit;
    case 's': return *space;
    case 'w': return *word;
    case 'h': return *horizontal;
    default: return *vertical;
    }
}

void appendCodePoint(std::string& out, UChar32 c) {
    // The longest result, `\x{10FFFF}`, takes ten characters and the terminating null.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
    out += buffer;
}

// A set as an RE2 class of ranges (surrogates left out: they never occur in UTF-8).
std::string classOf(const icu::UnicodeSet& given) {
    // Works on a copy, as the argument may be one of the shared sets.
    icu::UnicodeSet set(given);
    set.remove(0xD800, 0xDFFF);
    // An empty set, as `[a&&[b]]` gives, still has to be a class that RE2 accepts and that matches
    // nothing: the complement of all code points.
    if (set.isEmpty()) return "[^\\x{0}-\\x{10FFFF}]";
    std::string out = "[";
    for (int32_t index = 0; index < set.getRangeCount(); ++index) {
        const UChar32 first = set.getRangeStart(index), last = set.getRangeEnd(index);
        appendCodePoint(out, first);
        if (last != first) {
            out += '-';
            appendCodePoint(out, last);
        }
    }
    return out + "]";
}

// A look-ahead with nothing after it up to the end of the match (at the end of the pattern or of
// one of its top-level alternatives, perhaps inside groups that capture nothing) is read as a
// group of its own whose start is where the match ends: a linear engine takes the text it looks
// at into the match, and the match is cut back to where the look-ahead stood. The order in which
// alternatives and repetitions are tried is the same, so the matches are the same.
class Translator {
public:
    // The first entry of `flags_` stands for the pattern outside any group, so a size of 1 means
    // the top level. The groups are located before translation starts, since `trailing` has to
    // know where groups close further on than `at_`.
    Translator(std::string_view pattern, const RegexOptions& options) : pattern_(pattern) {
        flags_.push_back(Flags{options.dotMatchesLineSeparators, options.anchorsMatchLines});
        flags_.back().caseless = options.caseInsensitive;
        findGroups();
    }

    std::string run() {
        // Only a look-behind at the very start is translated; `group` refuses one that stands
        // anywhere else.
        if (startsWith("(?<=") || startsWith("(?<!")) lookBehind();
        while (at_ < pattern_.size()) step();
        // Opening a group pushes an entry and ")" pops it, so an entry left over is a group that
        // was never closed.
        if (flags_.size() != 1) fail("missing )");
        return out_;
    }

    const std::vector<int>& groups() const { return groups_; }
    int leading() const { return leading_; }
    const std::vector<int>& hidden() const { return hidden_; }
    int captures() const { return captures_; }

private:
    // Offsets of the two parentheses in the pattern; `close` stays npos until the matching ")" is
    // found.
    struct Span {
        std::size_t open, close;
        bool capturing;
    };

    // Where each group opens and closes, and whether it captures.
    void findGroups() {
        // Indexes into `spans_` of the groups not closed yet, the innermost last.
        std::vector<std::size_t> open;
        int classDepth = 0;
        for (std::size_t i = 0; i < pattern_.size(); ++i) {
            const char c = pattern_[i];
            // Skips the escaped character, so `\(` opens no group and `\[` no class.
            if (c == '\\') {
                ++i;
            } else if (c == '[') {
                // Classes nest in ICU's syntax, so a depth is kept; a parenthesis inside one, as
                // in `[(]`, is an ordinary character.
                ++classDepth;
            } else if (c == ']' && classDepth > 0) {
                --classDepth;
            } else if (classDepth == 0 && c == '(') {
                open.push_back(spans_.size());
                const bool plain = i + 1 >= pattern_.size() || pattern_[i + 1] != '?';
                // `(?P` and `(?<name>` capture, but `(?<=` and `(?<!` begin a look-behind, so the
                // character after "<" decides.
                const bool named = !plain && i + 2 < pattern_.size() && (pattern_[i + 2] == 'P' ||
                                   (pattern_[i + 2] == '<' && i + 3 < pattern_.size() && pattern_[i + 3] != '=' && pattern_[i + 3] != '!'));
                spans_.push_back(Span{i, std::string_view::npos, plain || named});
            } else if (classDepth == 0 && c == ')' && !open.empty()) {
                spans_[open.back()].close = i;
                open.pop_back();
            }
        }
    }

    // The innermost group around `at`.
    const Span* enclosing(std::size_t at) const {
        const Span* found = nullptr;
        for (const Span& span : spans_) {
            // Of the spans that contain `at`, the one that opens last is the innermost. The strict
            // comparisons keep a parenthesis from counting as inside its own group.
            if (span.open < at && at < span.close && (!found || span.open > found->open)) found = &span;
        }
        return found;
    }

    // Whether nothing can follow the look-ahead that closes at `close` within a match.
    bool trailing(std::size_t close) const {
        // Walks along what could still be matched after the look-ahead. In `(?:a(?=b)|c)` the
        // look-ahead closes at 8; the "|" at 9 leads to the group's ")" at 11, the group captures
        // nothing, and 12 is the end of the pattern, so the answer is true.
        for (std::size_t at = close + 1;;) {
            if (at >= pattern_.size()) return true;
            const char c = pattern_[at];
            if (c == '|') {
                const Span* around = enclosing(at);
                if (!around) return true;
                // The alternatives after "|" are never matched after this one, so the walk goes on
                // at the end of the group that holds them.
                at = around->close;
                continue;
            }
            if (c != ')') return false;
            const Span* closing = nullptr;
            for (const Span& span : spans_) {
                if (span.close == at) closing = &span;
            }
            // A capturing group would keep the looked-at text in its own range, since only the
            // whole match is cut back afterwards.
            if (!closing || closing->capturing) return false;
            ++at;
            // A repeated group could begin another round after the look-ahead, so something may
            // follow it after all.
            if (at < pattern_.size() && std::string_view("*+?{").find(pattern_[at]) != std::string_view::npos) return false;
        }
    }

    // The state of one open group. An entry is copied from the surrounding one and dropped at ")",
    // which ends the inline flags set inside the group.
    struct Flags {
        bool dotAll;
        bool lines;              // (?m)
        bool lookAhead = false;  // this group is a trailing look-ahead
        bool caseless = false;   // (?i)
    };

    // The characters outside a listed set, as ICU reads it: ignoring case, none of the set's
    // characters in any case. (Written out and then folded by RE2, the plain complement would
    // take k and s back in through the Kelvin and long-s signs it holds.)
    void negate(icu::UnicodeSet& set) const {
        // With case ignored, `[^k]` first grows to k, K and the Kelvin sign and is complemented
        // after that; the other order would let them back in.
        if (flags_.back().caseless) set.closeOver(USET_CASE_INSENSITIVE);
        set.complement();
    }

    [[noreturn]] void fail(const std::string& reason) const { refuse(pattern_, reason); }

    bool more() const { return at_ < pattern_.size(); }
    // Gives a null character past the end, so comparisons with pattern characters need no bounds
    // check of their own.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < pattern_.size() ? pattern_[at_ + ahead] : '\0'; }
    bool startsWith(std::string_view text) const { return pattern_.substr(at_).starts_with(text); }

    UChar32 nextCodePoint() {
        UChar32 c;
        // Moves `at_` past the whole sequence and sets `c` below zero when the bytes are
        // ill-formed.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(pattern_.data()), at_, pattern_.size(), c);
        if (c < 0) fail("ill-formed UTF-8");
        return c;
    }

    // Reads exactly `digits` digits and leaves `at_` after them. The callers ask for at most 8,
    // which fit in the 32 bits of `value`.
    std::uint32_t hex(std::size_t digits) {
        if (at_ + digits > pattern_.size()) fail("bad hexadecimal escape");
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < digits; ++i) value = value * 16 + hexDigit(pattern_[at_++]);
        return value;
    }

    std::uint32_t hexDigit(char c) const {
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
        fail("bad hexadecimal escape");
    }

    // After "\x": {h...} or two digits.
    UChar32 hexEscape() {
        if (peek() == '{') {
            ++at_;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (more() && peek() != '}') {
                value = value * 16 + hexDigit(pattern_[at_++]);
                // Six digits are enough for the highest code point and keep `value` from
                // overflowing. `\x{110000}` gets past this check and is refused by the range check
                // below.
                if (++digits > 6) fail("bad hexadecimal escape");
            }
            if (!more() || digits == 0) fail("bad hexadecimal escape");
            ++at_;
            if (value > 0x10FFFF) fail("code point out of range");
            return static_cast<UChar32>(value);
        }
        return static_cast<UChar32>(hex(2));
    }

    // After "\p" or "\P": {Name} or one letter.
    icu::UnicodeSet property(bool negated) {
        std::string name;
        if (peek() == '{') {
            const std::size_t close = pattern_.find('}', at_);
            if (close == std::string_view::npos) fail("missing } of a property");
            // Takes what stands between the braces: `\p{Lu}` gives "Lu", and `\pL` gives "L" in
            // the branch below.
            name = std::string(pattern_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
        } else if (more()) {
            name = std::string(1, pattern_[at_++]);
        } else {
            fail("bad property escape");
        }
        UErrorCode status = U_ZERO_ERROR;
        // ICU parses the name as part of a set pattern, so ICU decides which properties exist, and
        // its failure becomes the error for an unknown one.
        icu::UnicodeSet set(icu::UnicodeString::fromUTF8("[\\p{" + name + "}]"), status);
        if (U_FAILURE(status)) fail("unknown property \\p{" + name + "}");
        if (negated) set.complement();
        return set;
    }

    // The set of a class escape (after "\"), or nullopt when the escape is a single character,
    // which is then in `single`.
    std::optional<icu::UnicodeSet> classEscape(UChar32& single) {
        if (!more()) fail("trailing \\");
        const char c = pattern_[at_++];
        const auto shorthand = [&](const char* name, bool negated) {
            // A copy, because the named sets are shared and `complement` changes the set in place.
            icu::UnicodeSet set(namedSet(name));
            if (negated) set.complement();
            return set;
        };
        switch (c) {
        case 'd': return shorthand("d", false);
        case 'D': return shorthand("d", true);
        case 's': return shorthand("s", false);
        case 'S': return shorthand("s", true);
        case 'w': return shorthand("w", false);
        case 'W': return shorthand("w", true);
        case 'h': return shorthand("h", false);
        case 'H': return shorthand("h", true);
        case 'v': return shorthand("v", false);
        case 'V': return shorthand("v", true);
        case 'p': return property(false);
        case 'P': return property(true);
        case 'x': single = hexEscape(); return std::nullopt;
        case 'u': single = static_cast<UChar32>(hex(4)); return std::nullopt;
        case 'U': single = static_cast<UChar32>(hex(8)); return std::nullopt;
        case 'n': single = '\n'; return std::nullopt;
        case 'r': single = '\r'; return std::nullopt;
        case 't': single = '\t'; return std::nullopt;
        case 'f': single = '\f'; return std::nullopt;
        case 'a': single = 0x07; return std::nullopt;
        case 'e': single = 0x1B; return std::nullopt;
        default:
            // A letter or digit without a meaning here is an error instead of a literal, so an
            // escape this translator does not know cannot quietly match something else.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                fail(std::string("unsupported escape \\") + c);
            // Goes back to the character's first byte, since `c` holds just one byte and an
            // escaped non-ASCII character has to be decoded whole.
            --at_;
            single = nextCodePoint();
            return std::nullopt;
        }
    }

    // After "[" (and the caller's "^" when negated): the items up to "]", with ICU's nested
    // classes, "&&" (intersection) and "--" (difference).
    icu::UnicodeSet bracket() {
        bool negated = false;
        if (peek() == '^') {
            negated = true;
            ++at_;
        }
        icu::UnicodeSet set;
        bool first = true;
        while (true) {
            if (!more()) fail("missing ]");
            // A "]" that comes first is a member, not the end: `[]a]` is the set of "]" and "a".
            // The same holds right after "^".
            if (peek() == ']' && !first) {
                ++at_;
                break;
            }
            first = false;
            // Operators apply to what has been gathered so far, from left to right.
            // `[a-z&&[aeiou]]` leaves the vowels, while in `[a-z--[b]b]` the "b" is taken out and
            // then added again.
            if (startsWith("&&") || startsWith("--")) {
                const bool intersect = peek() == '&';
                at_ += 2;
                icu::UnicodeSet operand = operandSet();
                if (intersect) {
                    set.retainAll(operand);
                } else {
                    set.removeAll(operand);
                }
                continue;
            }
            if (peek() == '[') {
                ++at_;
                set.addAll(bracket());
                continue;
            }
            UChar32 low;
            if (peek() == '\\') {
                ++at_;
                // A class such as `\d` is added whole and cannot begin a range, so `[\d-x]` holds
                // the digits, "-" and "x".
                if (auto named = classEscape(low)) {
                    set.addAll(*named);
                    continue;
                }
            } else {
                low = nextCodePoint();
            }
            // A "-" before "]" is a member, as in `[a-]`, and one before another "-" is left for
            // the next round, which reads the two as the difference operator.
            if (peek() == '-' && peek(1) != ']' && peek(1) != '-' && peek(1) != '\0') {
                ++at_;
                UChar32 high;
                if (peek() == '\\') {
                    ++at_;
                    // `classEscape` returns a set only for a class, which has no single upper
                    // bound to give.
                    if (classEscape(high)) fail("a class in a range");
                } else {
                    high = nextCodePoint();
                }
                if (high < low) fail("bad character class range");
                set.add(low, high);
            } else {
                set.add(low);
            }
        }
        // Negation comes last and covers the result of the operators: `[^a-z&&[aeiou]]` is
        // everything except the vowels.
        if (negated) negate(set);
        return set;
    }

    // The right side of "&&" or "--": a nested class, or the items up to the class's "]".
    icu::UnicodeSet operandSet() {
        if (peek() == '[') {
            ++at_;
            return bracket();
        }
        // Only a class in its own brackets is accepted as the operand, so `[a-z&&aeiou]` is
        // refused.
        fail("unsupported class operation");
    }

    // Translates the opening of a group. A branch that writes a "(" to stay open until its ")"
    // pushes one entry on `flags_`, and one that writes a capturing "(" also raises `captures_`.
    // RE2 numbers groups in the order they open, so the counter has to rise exactly when such a
    // "(" is written.
    void group() {
        // at "("
        ++at_;
        Flags flags = flags_.back();
        // The mark belongs to the look-ahead's own parentheses. If a group nested in it inherited
        // the mark, the inner ")" would end the look-ahead too early.
        flags.lookAhead = false;
        if (peek() != '?') {
            out_ += '(';
            // The index in `groups_` is the pattern's number and the value is RE2's, which runs
            // ahead once a hidden group has been written.
            groups_.push_back(++captures_);
            flags_.push_back(flags);
            return;
        }
        ++at_;
        if (peek() == '=') {
            const Span* self = nullptr;
            for (const Span& span : spans_) {
                // `at_` is at the "=", two characters after the "(" that the span recorded.
                if (span.open == at_ - 2) self = &span;
            }
            // A look-ahead is accepted only where nothing can follow it in the match, and not
            // inside another one, since the match is cut back at a single place.
            if (!self || self->close == std::string_view::npos || !trailing(self->close) || inLookAhead_)
                fail("look-ahead before more of the pattern needs a backtracking engine");
            ++at_;
            out_ += '(';
            hidden_.push_back(++captures_);
            flags.lookAhead = true;
            inLookAhead_ = true;
            flags_.push_back(flags);
            return;
        }
        if (startsWith("<=") || startsWith("<!") || peek() == '!')
            fail("look-around needs a backtracking engine");
        if (peek() == '>') fail("atomic groups need a backtracking engine");
        if (peek() == '#') fail("comments are not supported");
        if (peek() == '<' || peek() == 'P') {
            if (peek() == 'P') ++at_;
            if (peek() != '<') fail("bad named group");
            const std::size_t close = pattern_.find('>', at_);
            if (close == std::string_view::npos) fail("bad named group");
            // RE2 is given the `(?P<name>` form for both spellings; the copied text runs from "<"
            // through ">".
            out_ += "(?P" + std::string(pattern_.substr(at_, close - at_ + 1));
            at_ = close + 1;
            groups_.push_back(++captures_);
            flags_.push_back(flags);
            return;
        }
        if (peek() == ':') {
            ++at_;
            out_ += "(?:";
            flags_.push_back(flags);
            return;
        }
        // Flags: (?ims-ims) or (?ims-ims:
        std::string written;
        // A "-" switches off the letters after it: `(?s-i)` sets `dotAll` and clears `caseless`.
        // The letters also go to RE2 as written, while the copy in `flags` guides what the
        // translator writes out itself: ".", "$" and negated classes.
        bool on = true;
        while (more() && peek() != ')' && peek() != ':') {
            const char c = pattern_[at_++];
            if (c == '-') {
                on = false;
            } else if (c == 's') {
                flags.dotAll = on;
            } else if (c == 'm') {
                flags.lines = on;
            } else if (c == 'i') {
                flags.caseless = on;
            } else {
                fail(std::string("unsupported flag ") + c);
            }
            written += c;
        }
        if (!more()) fail("missing )");
        const bool scoped = peek() == ':';
        ++at_;
        // Without a letter, as in `(?-)`, no flag changes and nothing is written, but the scoped
        // form is still a group that ")" will close.
        if (written.find_first_not_of('-') != std::string::npos) {
            out_ += "(?" + written + (scoped ? ":" : ")");
        } else if (scoped) {
            out_ += "(?:";
        }
        if (scoped) {
            flags_.push_back(flags);
        } else {
            // Without a scope the flags hold up to the end of the surrounding group: in
            // `(a(?i)b)c` the case of "b" is ignored and that of "c" is not.
            flags_.back() = flags;
        }
    }

    // A look-behind of one character that begins the pattern is read as a group of its own that
    // takes that character in (or the text's start, for one that says what must not stand
    // there); the match begins after it, and each search begins one character early to see it.
    void lookBehind() {
        // The look-behind begins with `(?<=` or `(?<!`, so its fourth character tells the two
        // apart.
        const bool negated = pattern_[at_ + 3] == '!';
        at_ += 4;
        icu::UnicodeSet set;
        UChar32 single;
        if (peek() == '[') {
            ++at_;
            set = bracket();
        } else if (peek() == '\\') {
            ++at_;
            if (auto named = classEscape(single)) {
                set = *named;
            } else {
                set.add(single);
            }
        } else {
            set.add(nextCodePoint());
        }
        // One class, escape or character has been read, so anything but ")" here, as in `(?<=ab)`
        // or `(?<=a|b)`, is too long for this translation.
        if (peek() != ')') fail("look-behind of more than one character needs a backtracking engine");
        ++at_;
        if (negated) negate(set);
        leading_ = ++captures_;
        // `(?<=a)b` becomes `([\x{61}])b`. In the negated form `\A` lets the match begin at the
        // start of the text, where no character stands before it; the group then takes no part and
        // nothing is cut off the match.
        out_ += negated ? "(?:\\A|(" + classOf(set) + "))" : "(" + classOf(set) + ")";
    }

    // Called after a quantifier: a "?" that makes it lazy is passed on, and a "+" that makes it
    // possessive is refused.
    void quantifierSuffix() {
        if (peek() == '?') {
            out_ += '?';
            ++at_;
        } else if (peek() == '+') {
            fail("possessive quantifiers need a backtracking engine");
        }
    }

    // Reads one construct at `at_`, appends its translation to `out_` and moves `at_` past it, so
    // the loop in `run` comes to an end.
    void step() {
        const char c = peek();
        switch (c) {
        case '(': group(); return;
        case ')':
            if (flags_.size() == 1) fail("unmatched )");
            // Only the look-ahead's own ")" clears this; groups closed inside it carry no mark.
            if (flags_.back().lookAhead) inLookAhead_ = false;
            flags_.pop_back();
            out_ += ')';
            ++at_;
            return;
        case '[': {
            ++at_;
            out_ += classOf(bracket());
            return;
        }
        case '.':
            ++at_;
            // Outside `(?s)` RE2's own "." would stop only at "\n", so the class leaves out the
            // other line terminators as well. Inside it the flag is set for this one dot.
            out_ += flags_.back().dotAll ? "(?s:.)" : "[^\\n\\x{B}\\x{C}\\r\\x{85}\\x{2028}\\x{2029}]";
            return;
        case '*':
        case '+':
        case '?':
            out_ += c;
            ++at_;
            quantifierSuffix();
            return;
        case '{': {
            const std::size_t close = pattern_.find('}', at_);
            if (close == std::string_view::npos) fail("bad repetition");
            // The bounds, as in `{2,5}`, are copied without being read.
            out_ += pattern_.substr(at_, close - at_ + 1);
            at_ = close + 1;
            quantifierSuffix();
            return;
        }
        case '\\': escape(); return;
        case '$': dollar(); return;
        default: {
            const std::size_t start = at_;
            // Called to check the UTF-8 and find the length of the character, which is then copied
            // with all its bytes. "^" and "|" pass through here too and keep their meaning in RE2.
            nextCodePoint();
            out_ += pattern_.substr(start, at_ - start);
            return;
        }
        }
    }

    // "$" as ICU reads it: at the end, or before a line terminator that ends the text (any line
    // terminator under (?m)). Where nothing follows it in a match, that terminator is looked at as
    // a trailing look-ahead would be; elsewhere it is RE2's (the end, or before "\n" under (?m)).
    void dollar() {
        ++at_;
        // Under `(?m)` one terminator or the end is enough. Otherwise the terminator has to be the
        // last thing in the text, and `\r\n` is listed as a pair because its "\r" alone does not
        // reach the end.
        const char* ahead = flags_.back().lines ? "(?:[\\n\\x{B}\\x{C}\\r\\x{85}\\x{2028}\\x{2029}]|\\z)"
                                                : "(?:(?:\\r\\n|[\\n\\x{B}\\x{C}\\r\\x{85}\\x{2028}\\x{2029}])?\\z)";
        if (inLookAhead_) {
            // The look-ahead around it already marks where the match is cut, so no group of its
            // own is needed.
            out_ += ahead;
        } else if (trailing(at_ - 1)) {
            out_ += '(';
            out_ += ahead;
            out_ += ')';
            // For `a$` on "a\n" RE2 matches both characters, this group starts at 1, and the match
            // is cut back to "a".
            hidden_.push_back(++captures_);
        } else {
            out_ += '$';
        }
    }

    // Handles the escapes that have a meaning only outside a class, such as `\b` and `\Q`, and
    // leaves the others to `classEscape`.
    void escape() {
        ++at_;
        if (!more()) fail("trailing \\");
        const char c = peek();
        switch (c) {
        case 'A':
        case 'z':
        case 'b':
        case 'B':
            out_ += '\\';
            out_ += c;
            ++at_;
            return;
        case 'Q': {
            // Without a `\E` the quoted text runs to the end of the pattern. `\Qa.b\E` comes out
            // as `a\.b`.
            const std::size_t end = pattern_.find("\\E", at_ + 1);
            const std::string_view literal = pattern_.substr(at_ + 1, end == std::string_view::npos ? end : end - at_ - 1);
            out_ += re2::RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
            at_ = end == std::string_view::npos ? pattern_.size() : end + 2;
            return;
        }
        case 'Z': fail("\\Z is not supported: use \\z");
        case 'G':
        case 'X':
        case 'R':
        case 'N':
        case 'k':
        case 'c': fail(std::string("unsupported escape \\") + c);
        default: break;
        }
        // Tested before `classEscape`, which would refuse the digit as an unsupported escape and
        // not say that it is a back-reference.
        if (c >= '0' && c <= '9') fail("back-references need a backtracking engine");
        UChar32 single;
        if (auto set = classEscape(single)) {
            // ASCII punctuation gets a backslash, so `\x2e` becomes `\.` and not a wildcard.
            // Letters, digits, controls and non-ASCII characters are written by number, as a
            // backslash before a letter could mean something else to RE2: `\n` becomes `\x{A}`.
            out_ += classOf(*set);
        } else if (single > 0x20 && single < 0x7F && !((single >= 'a' && single <= 'z') || (single >= 'A' && single <= 'Z') ||
                                                      (single >= '0' && single <= '9') || single == '_')) {
            out_ += '\\';
            out_ += static_cast<char>(single);
        } else {
            appendCodePoint(out_, single);
        }
    }

    std::string_view pattern_;
    // The byte offset of the next character to read; it always stands between two whole constructs
    // when `step` begins.
    std::size_t at_ = 0;
    std::string out_;
    std::vector<Flags> flags_;
    std::vector<Span> spans_;
    std::vector<int> groups_{0};
    std::vector<int> hidden_;
    int captures_ = 0;
    int leading_ = 0;
    // True from the opening of a trailing look-ahead to its own ")".
    bool inLookAhead_ = false;
};

// ---- The searched text ----
//
// RE2 needs well-formed UTF-8. A text that is not is searched as repaired (each ill-formed
// sequence as U+FFFD, as ICU reads it), and match ranges are mapped back to the given bytes.
class Subject {
public:
    explicit Subject(std::string_view text) : given_(text) {
        // Offsets into the given text are stored in 32 bits, and this limit keeps them in range.
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for a regular expression");
        if (simdjson::validate_utf8(text.data(), text.size())) {
            // A well-formed text is searched in place without a copy. `offsets_` stays empty,
            // which means that both texts have the same offsets.
            searched_ = text;
            return;
        }
        repaired_.reserve(text.size() + 16);
        offsets_.reserve(text.size() + 16);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            UChar32 c;
            U8_NEXT(bytes, i, text.size(), c);
            if (c < 0) {
                repaired_ += "\xEF\xBF\xBD";
                // The replacement character takes three bytes, and all three point to the start of
                // the bad sequence. For the bytes "a", 0xFF, "b" the offsets are 0, 1, 1, 1, 2, 3,
                // so a match on the replacement, 1 to 4 in the searched text, is 1 to 2 in the
                // given one.
                offsets_.insert(offsets_.end(), 3, static_cast<std::uint32_t>(start));
            } else {
                for (std::size_t k = start; k < i; ++k) {
                    repaired_ += text[k];
                    offsets_.push_back(static_cast<std::uint32_t>(k));
                }
            }
        }
        // One more entry for the end, as a match may stop there. It also keeps `offsets_` from
        // being empty for a repaired text.
        offsets_.push_back(static_cast<std::uint32_t>(text.size()));
        // A view into this object's own buffer, so a copy of a repaired Subject would still point
        // at the first one's text; the code here passes it by reference.
        searched_ = repaired_;
    }

    re2::StringPiece piece() const { return re2::StringPiece(searched_.data(), searched_.size()); }
    std::string_view searched() const { return searched_; }
    bool repaired() const { return !offsets_.empty(); }

    std::size_t given(std::size_t offset) const { return offsets_.empty() ? offset : offsets_[offset]; }

    RegexMatch match(const std::vector<re2::StringPiece>& pieces) const {
        std::vector<std::optional<Text::Range>> groups;
        groups.reserve(pieces.size());
        for (const re2::StringPiece& piece : pieces) {
            // RE2 leaves a null pointer for a group that took no part, which becomes nullopt. A
            // group that matched nothing has a pointer and becomes an empty range.
            if (piece.data() == nullptr) {
                groups.emplace_back();
            } else {
                // The pieces point into the searched text, so the distance from its start is the
                // offset.
                const std::size_t start = static_cast<std::size_t>(piece.data() - searched_.data());
                groups.emplace_back(Text::Range{given(start), given(start + piece.size())});
            }
        }
        return RegexMatch(given_, std::move(groups));
    }

private:
    std::string_view given_;
    std::string_view searched_;
    std::string repaired_;
    std::vector<std::uint32_t> offsets_;
};

std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: 0x41 gives 1 and 0xC3 gives 2. The cap below keeps a
    // sequence cut off at the end from reaching past the text, which matters for templates, as
    // they are not checked for UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// Calls `found` with the pieces of every match (the whole match, then each group of the
// pattern), left to right, until it returns false. After an empty match the next search begins
// one character later, as ICU's does.
template <class Found>
void eachMatch(const Regex::Compiled& compiled, const Subject& subject, Found found) {
    const re2::StringPiece text = subject.piece();
    // `all` is numbered as RE2 numbers the groups, `pieces` as the pattern does.
    std::vector<re2::StringPiece> all(static_cast<std::size_t>(compiled.captures) + 1);
    std::vector<re2::StringPiece> pieces(compiled.groups.size());
    std::size_t from = 0;
    // The end of the text is still searched, since an empty match can stand there.
    while (from <= text.size()) {
        // A leading look-behind looks at the character before where the search begins.
        std::size_t begin = from;
        // Goes back one character, over its continuation bytes to the lead byte. With `(?<=a)a` on
        // "aaa" the first match is 1 to 2; the next search begins at 1, not 2, and so finds the
        // match 2 to 3.
        if (compiled.leading != 0 && from > 0) {
            do --begin;
            while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80);
        }
        if (!compiled.re2->Match(text, begin, text.size(), re2::RE2::UNANCHORED, all.data(), static_cast<int>(all.size()))) return;
        for (std::size_t group = 0; group < pieces.size(); ++group) pieces[group] = all[static_cast<std::size_t>(compiled.groups[group])];
        if (compiled.leading != 0) {
            const re2::StringPiece behind = all[static_cast<std::size_t>(compiled.leading)];
            // Takes the character before the match off its front. The group is null when a negated
            // look-behind was met by the start of the text, and then nothing is cut.
            if (behind.data() != nullptr) pieces[0] = re2::StringPiece(behind.data() + behind.size(), pieces[0].size() - behind.size());
        }
        // The first of these groups that took part marks the end of the match; those in
        // alternatives that were not taken are null. For `foo(?=bar)` on "foobar" RE2 matches six
        // bytes, the group starts at 3 and "foo" remains.
        for (const int look : compiled.hidden) {
            const re2::StringPiece ahead = all[static_cast<std::size_t>(look)];
            if (ahead.data() == nullptr) continue;
            pieces[0] = re2::StringPiece(pieces[0].data(), static_cast<std::size_t>(ahead.data() - pieces[0].data()));
            break;
        }
        if (!found(pieces)) return;
        // Measured after the cuts, so text that was only looked at is searched again for the next
        // match.
        const std::size_t start = static_cast<std::size_t>(pieces[0].data() - text.data());
        const std::size_t end = start + pieces[0].size();
        if (end > start) {
            from = end;
        } else if (end < text.size()) {
            // Without this step an empty match would be found again at the same place forever.
            // `a*` on "bab" gives an empty match at 0, "a" at 1, and empty matches at 2 and 3.
            from = end + characterLength(subject.searched(), end);
        } else {
            return;
        }
    }
}

// A replacement template read once: literal pieces and group numbers.
struct Template {
    // The literal goes out before the group's text; a piece without a group is the tail of the
    // template.
    struct Piece {
        std::string literal;
        std::optional<std::size_t> group;
    };
    std::vector<Piece> pieces;
};

// Checks the groups against the regex while reading, so a bad template throws even when the text
// holds no match.
Template readTemplate(std::string_view text, const Regex& regex) {
    Template result;
    // Throws on every call, which the lines after a failed check rely on, such as the one that
    // dereferences `number`.
    const auto bad = [&](const std::string& reason) {
        throw RegexError("Invalid replacement template \"" + std::string(text) + "\" for the regular expression \"" +
                         regex.pattern() + "\": " + reason);
    };
    std::string literal;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\\') {
            if (at + 1 < text.size()) {
                // A backslash makes the next character literal, whatever its length in bytes: `\$`
                // gives "$". A single backslash at the very end is dropped.
                const std::size_t length = characterLength(text, at + 1);
                literal += text.substr(at + 1, length);
                at += 1 + length;
            } else {
                ++at;
            }
            continue;
        }
        if (c != '$') {
            literal += c;
            ++at;
            continue;
        }
        ++at;
        std::size_t group = 0;
        if (at < text.size() && text[at] == '{') {
            const std::size_t close = text.find('}', at);
            if (close == std::string_view::npos) bad("unclosed ${");
            // The text in braces is looked up as a name, even when it consists of digits.
            const auto number = regex.groupNumber(text.substr(at + 1, close - at - 1));
            if (!number) bad("no group named " + std::string(text.substr(at + 1, close - at - 1)));
            group = *number;
            at = close + 1;
        } else if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // With 3 groups `$12` is group 1 followed by a literal "2"; with 12 groups it is group
            // 12. The comparison with the group count also keeps the number from overflowing.
            group = static_cast<std::size_t>(text[at++] - '0');
            if (group > regex.groupCount()) bad("no group " + std::to_string(group));
            // More digits while they still name a group, as ICU reads them.
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
                   group * 10 + static_cast<std::size_t>(text[at] - '0') <= regex.groupCount()) {
                group = group * 10 + static_cast<std::size_t>(text[at++] - '0');
            }
        } else {
            bad("a \"$\" names no group");
        }
        result.pieces.push_back({std::move(literal), group});
        literal.clear();
    }
    if (!literal.empty()) result.pieces.push_back({std::move(literal), std::nullopt});
    return result;
}

}  // namespace

namespace {

// `compiled` receives the group tables and may be null when only the text is wanted. A literal
// pattern returns before they are filled, so the defaults stay: the whole match and no other
// group.
std::string translation(std::string_view pattern, const RegexOptions& options, Regex::Compiled* compiled) {
    if (options.allowCommentsAndWhitespace) refuse(pattern, "comments and white space mode is not supported");
    if (options.ignoreMetacharacters) return re2::RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
    std::string flags;
    if (options.caseInsensitive) flags += 'i';
    if (options.anchorsMatchLines) flags += 'm';
    Translator translator(pattern, options);
    std::string body = translator.run();
    if (compiled) {
        compiled->groups = translator.groups();
        compiled->hidden = translator.hidden();
        compiled->captures = translator.captures();
        compiled->leading = translator.leading();
    }
    // The options go in front as inline flags, which add no group and leave the numbering alone.
    // The option for "." is not among them, because each dot has already been written out for it.
    return flags.empty() ? body : "(?" + flags + ")" + body;
}

}  // namespace

// Throws for what the translator refuses, but does not compile the result, so a pattern that only
// RE2 would refuse is still returned.
std::string Regex::translated(std::string_view pattern, RegexOptions options) { return translation(pattern, options, nullptr); }

Regex::Regex(std::string_view pattern, RegexOptions options) {
    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(pattern);
    if (options.backtracking) {
        backtracking_ = std::make_shared<const BacktrackingRegex>(pattern, options);
        compiled->groupCount = backtracking_->groupCount();
        compiled_ = std::move(compiled);
        return;
    }
    const std::string translated = translation(pattern, options, compiled.get());
    re2::RE2::Options settings;
    // RE2's complaint travels in the RegexError below instead of going to its log.
    settings.set_log_errors(false);
    // The written-out Unicode classes make larger programs than ASCII ones; the cache of the
    // lazily built automaton grows with them.
    settings.set_max_mem(64 << 20);
    compiled->re2 = std::make_unique<re2::RE2>(translated, settings);
    if (!compiled->re2->ok()) refuse(pattern, compiled->re2->error());
    if (options.ignoreMetacharacters) compiled->captures = 0;
    // The first entry of `groups` is the whole match, which is not counted.
    compiled->groupCount = compiled->groups.size() - 1;
    compiled_ = std::move(compiled);
}

const std::string& Regex::pattern() const { return compiled_->source; }

std::size_t Regex::groupCount() const { return compiled_->groupCount; }

std::optional<std::size_t> Regex::groupNumber(std::string_view name) const {
    if (backtracking_) return backtracking_->groupNumber(name);
    const auto& names = compiled_->re2->NamedCapturingGroups();
    const auto found = names.find(std::string(name));
    if (found == names.end()) return std::nullopt;
    const auto& groups = compiled_->groups;
    // Turns RE2's number back into the pattern's: in `a(?=b)|(?<x>c)` the name has number 2 in
    // RE2, which stands at index 1 of `groups`. A named group is always in that table, since its
    // number is added when its name is written.
    return static_cast<std::size_t>(std::find(groups.begin(), groups.end(), found->second) - groups.begin());
}

bool Regex::contains(std::string_view text) const {
    if (backtracking_) return backtracking_->contains(text);
    const Subject subject(text);
    // Whether there is a match does not depend on where it is cut, so no groups are asked for.
    return compiled_->re2->Match(subject.piece(), 0, subject.piece().size(), re2::RE2::UNANCHORED, nullptr, 0);
}

bool Regex::matchesEntirely(std::string_view text) const {
    if (backtracking_) return backtracking_->matchesEntirely(text);
    const Subject subject(text);
    if (compiled_->hidden.empty() && compiled_->leading == 0) {
        return compiled_->re2->Match(subject.piece(), 0, subject.piece().size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
    }
    // Look-around at the text's ends looks at nothing.
    std::vector<re2::StringPiece> all(static_cast<std::size_t>(compiled_->captures) + 1);
    if (!compiled_->re2->Match(subject.piece(), 0, subject.piece().size(), re2::RE2::ANCHOR_BOTH, all.data(), static_cast<int>(all.size())))
        return false;
    // If the look-behind took a character in, the match proper begins after it and does not cover
    // the start of the text.
    if (compiled_->leading != 0 && all[static_cast<std::size_t>(compiled_->leading)].data() != nullptr) return false;
    // A look-ahead that took text in leaves the match short of the end. `a$` matches "a" entirely,
    // as its group is empty there, but not "a\n", where the group holds the terminator.
    return std::all_of(compiled_->hidden.begin(), compiled_->hidden.end(),
                       [&](int look) { return all[static_cast<std::size_t>(look)].empty(); });
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    if (backtracking_) return backtracking_->firstMatch(text);
    const Subject subject(text);
    std::optional<RegexMatch> result;
    eachMatch(*compiled_, subject, [&](const std::vector<re2::StringPiece>& pieces) {
        result = subject.match(pieces);
        // Returning false stops the loop after the first match.
        return false;
    });
    return result;
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    if (backtracking_) return backtracking_->allMatches(text);
    const Subject subject(text);
    std::vector<RegexMatch> matches;
    eachMatch(*compiled_, subject, [&](const std::vector<re2::StringPiece>& pieces) {
        matches.push_back(subject.match(pieces));
        return true;
    });
    return matches;
}

namespace {

// Every match replaced: `replacement` appends what stands for the match's pieces. The text between
// matches is copied from the searched (repaired) text, so the result is well-formed.
template <class Replacement>
std::string replaced(const Regex::Compiled& compiled, const Subject& subject, Replacement replacement) {
    const std::string_view searched = subject.searched();
    std::string out;
    out.reserve(searched.size());
    // The offset in the searched text up to which everything has been written out. Matches come
    // from left to right without overlapping, so it never passes the start of the next one.
    std::size_t copied = 0;
    eachMatch(compiled, subject, [&](const std::vector<re2::StringPiece>& pieces) {
        const std::size_t start = static_cast<std::size_t>(pieces[0].data() - searched.data());
        out += searched.substr(copied, start - copied);
        replacement(out, pieces);
        copied = start + pieces[0].size();
        return true;
    });
    // The rest after the last match, or the whole text when there was none.
    out += searched.substr(copied);
    return out;
}

}  // namespace

std::string Regex::replacingAll(std::string_view text, std::string_view replacementTemplate) const {
    if (backtracking_) return backtracking_->replacingAll(text, replacementTemplate);
    const Template parsed = readTemplate(replacementTemplate, *this);
    const Subject subject(text);
    return replaced(*compiled_, subject, [&](std::string& out, const std::vector<re2::StringPiece>& pieces) {
        for (const Template::Piece& piece : parsed.pieces) {
            out += piece.literal;
            // A group that took no part adds nothing.
            if (piece.group && pieces[*piece.group].data() != nullptr) {
                out.append(pieces[*piece.group].data(), pieces[*piece.group].size());
            }
        }
    });
}

std::string Regex::replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const {
    if (backtracking_) return backtracking_->replacingAll(text, replacement);
    const Subject subject(text);
    return replaced(*compiled_, subject, [&](std::string& out, const std::vector<re2::StringPiece>& pieces) {
        // The match passed on has ranges in the given text, although the text around it is copied
        // from the searched one.
        out += replacement(subject.match(pieces));
    });
}

std::string Regex::replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement,
                                std::string_view unchecked) const {
    if (backtracking_) return backtracking_->replacingAll(text, replacement, unchecked);
    // `unchecked` goes only to the backtracking engine and has no effect here.
    return replacingAll(text, replacement);
}

std::string Regex::escapedPattern(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // `a.b` becomes `a\.b`, which the translator reads as a literal dot. The characters listed
        // are ASCII, so the bytes of longer characters pass unchanged. "-" and "&", which have a
        // meaning inside a class, are left as they are.
        if (std::string_view("\\*?+[(){}^$|./").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string Regex::escapedTemplate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // These are the two characters that `readTemplate` treats specially: `$5` becomes `\$5`
        // and is read back as the plain text "$5".
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace brivel
