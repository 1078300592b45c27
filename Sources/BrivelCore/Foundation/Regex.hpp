#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

// A pattern that the engine refuses; the message names the pattern and the reason.
class RegexError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A search that the backtracking engine could not finish: its backtracking memory ran out, or a
// bound set with Regex::ThreadLimits was reached; a linear search never throws it. The text
// before the byte offset `searched()` was searched completely (the function forms of
// replacingAll report the end of the last match before the failure, the others 0); from there
// on it was not checked.
class RegexSearchError : public std::runtime_error {
public:
    RegexSearchError(const std::string& message, std::size_t searched) : std::runtime_error(message), searched_(searched) {}
    std::size_t searched() const { return searched_; }

private:
    std::size_t searched_;
};

struct RegexOptions {
    bool caseInsensitive = false;             // as (?i)
    bool anchorsMatchLines = false;           // as (?m): ^ and $ also at line starts and ends
    bool dotMatchesLineSeparators = false;    // as (?s)
    bool allowCommentsAndWhitespace = false;  // as (?x)
    bool ignoreMetacharacters = false;        // the whole pattern is literal text
    // Run on ICU's backtracking engine (look-around, back-references, possessive runs): only for
    // text whose size is bounded before the search, as its time can grow with the square of it.
    bool backtracking = false;
};

// One match: the ranges of the whole match (group 0) and of each capture group, as byte offsets
// into the searched text. It refers to that text, which must outlive it.
class RegexMatch {
public:
    RegexMatch(std::string_view text, std::vector<std::optional<Text::Range>> groups)
        : text_(text), groups_(std::move(groups)) {}

    // The number of capture groups of the pattern (group 0 not counted).
    std::size_t groupCount() const { return groups_.size() - 1; }

    // The range of a group; nullopt when the group took no part in the match.
    std::optional<Text::Range> range(std::size_t group = 0) const { return groups_.at(group); }

    // The text of a group; empty when the group took no part in the match.
    std::string_view text(std::size_t group = 0) const {
        const auto& range = groups_.at(group);
        return range ? text_.substr(range->start, range->length()) : std::string_view();
    }

    std::size_t start() const { return groups_[0]->start; }
    std::size_t end() const { return groups_[0]->end; }

private:
    std::string_view text_;
    std::vector<std::optional<Text::Range>> groups_;
};

class BacktrackingRegex;

// A compiled regular expression, run by RE2 in time linear in the text: every pattern that reads
// outside text (logs, replies, web answers, files, folder names, messages) uses this one.
// Compile a pattern once and keep it, for example in a function-local static:
//     static const Regex date(R"((\d{4})-(\d{2})-(\d{2}))");
// A Regex is immutable and may be used from many threads at once; copies share the compiled form.
//
// Patterns are written in ICU's syntax and mean what they mean there: \d is any decimal digit
// (full-width ones too), \s any white space (U+3000 and the line separators too), \w letters,
// marks, digits and connector punctuation, \h horizontal white space, \p{...} any Unicode property
// ICU knows; "." stops at every line terminator (\r, U+2028 ...) unless (?s); inline flags (?i)
// (?m) (?s), lazy quantifiers, named groups (?<name>...), \A and \z. Two departures, by RE2's
// design: \b and \B see only ASCII letters, digits and "_" as word characters, and "^" and "$"
// under (?m) see only "\n" as a line end ("$" without it is the text's end). Look-around,
// back-references, possessive quantifiers and atomic groups are refused (RegexError): write
// such a pattern as a linear one plus a short check by hand, or, on text of bounded size, ask for
// the backtracking engine (RegexOptions::backtracking), which reads everything ICU reads.
//
// Texts are UTF-8; an ill-formed sequence matches as U+FFFD. Match ranges are byte offsets into
// the text as given.
class Regex {
public:
    // Bounds every search of the backtracking engine that starts on this thread while it lives
    // (linear searches need none): backtracking memory in bytes and work in ICU's steps of
    // 10,000 saved states; 0 leaves that one unbounded. Limits nest; the innermost holds.
    class ThreadLimits {
    public:
        ThreadLimits(std::int32_t stackBytes, std::int32_t workSteps);
        ~ThreadLimits();
        ThreadLimits(const ThreadLimits&) = delete;
        ThreadLimits& operator=(const ThreadLimits&) = delete;

    private:
        std::int32_t previousStack_;
        std::int32_t previousWork_;
    };

    // Throws RegexError when the pattern is not valid, or needs a backtracking engine.
    explicit Regex(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const;
    std::size_t groupCount() const;
    // The number of the group named `name`, or nullopt when the pattern has none of that name.
    std::optional<std::size_t> groupNumber(std::string_view name) const;

    // Whether a match occurs anywhere in the text.
    bool contains(std::string_view text) const;
    // Whether the whole text matches.
    bool matchesEntirely(std::string_view text) const;

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    // Every match, left to right, without overlaps; an empty match never repeats at one place.
    std::vector<RegexMatch> allMatches(std::string_view text) const;

    // Every match replaced by `replacementTemplate` in ICU's template syntax: $0 to $n or ${name}
    // for a group's text, "\" to take the next character literally. A template naming a group
    // the pattern lacks (or a "$" not followed by a group) throws RegexError. The result is
    // well-formed UTF-8.
    std::string replacingAll(std::string_view text, std::string_view replacementTemplate) const;
    // Every match replaced by what `replacement` returns for it.
    std::string replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const;
    // The same, for text that must not pass through unchecked: when a search of the
    // backtracking engine fails, the text from where it began is replaced by `unchecked` (once)
    // instead of throwing. A linear search always finishes.
    std::string replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement,
                             std::string_view unchecked) const;

    // The text with every pattern metacharacter escaped, so that it matches itself literally.
    static std::string escapedPattern(std::string_view text);
    // The text with "\" and "$" escaped, so that it stands for itself as a replacement template.
    static std::string escapedTemplate(std::string_view text);
    // The pattern as RE2 reads it (the ICU classes written out); for tests and error messages.
    static std::string translated(std::string_view pattern, RegexOptions options = {});

    // The compiled form, known only to the implementation.
    struct Compiled;

private:
    std::shared_ptr<const Compiled> compiled_;
    std::shared_ptr<const BacktrackingRegex> backtracking_;
};

}  // namespace brivel
