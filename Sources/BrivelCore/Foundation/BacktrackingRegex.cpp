/*
 * Runs regular expressions over UTF-8 text with ICU and reports matches as byte ranges of that
 * text. The constructor compiles the pattern once into a shared object; a search then builds a
 * Subject, which holds the text as UTF-16, and a matcher of its own, and Subject turns ICU's
 * positions back into byte offsets. Stack and work limits come from a thread-local value that
 * Regex::ThreadLimits sets for a scope. A bad pattern throws RegexError, while a search that ICU
 * breaks off throws RegexSearchError instead of passing for "no match".
 */
#include "BrivelCore/Foundation/BacktrackingRegex.hpp"

#include <climits>
#include <cstdint>

#include <unicode/regex.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "BrivelCore/Foundation/ICUStatus.hpp"

namespace brivel {

// Filled in by the constructor and not changed afterwards, so searches can share it.
struct BacktrackingRegex::Compiled {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
    std::size_t groupCount = 0;
};

namespace {

// ICU matches UTF-16 text fastest (more than twice as fast as through a UTF-8 UText), so each
// search converts the text once and, when ranges are asked for, keeps the byte offset of every
// UTF-16 unit.
class Subject {
public:
    // `needed` is for searches that build a RegexMatch. With `none`, byteOffset returns the UTF-16
    // position unchanged, which is wrong for text beyond ASCII.
    enum class Offsets { none, needed };

    Subject(std::string_view text, Offsets offsets) : text_(text) {
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for a regular expression");
        int32_t capacity = static_cast<int32_t>(text.size());
        // One unit per byte is enough room for the unchecked appends below: a character of one to
        // three bytes takes one unit, one of four bytes takes two, and an ill-formed sequence
        // becomes the single unit U+FFFD.
        UChar* buffer = utf16_.getBuffer(capacity);
        int32_t length = 0;
        bool ascii = true;
        if (offsets == Offsets::needed) offsets_.reserve(text.size() + 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        for (std::size_t i = 0; i < text.size();) {
            std::size_t start = i;
            UChar32 c;
            U8_NEXT(bytes, i, text.size(), c);
            if (c < 0) {
                c = 0xFFFD;
                wellFormed_ = false;
            }
            if (c >= 0x80) ascii = false;
            if (offsets == Offsets::needed) {
                offsets_.push_back(static_cast<std::uint32_t>(start));
                // Both halves of a surrogate pair point to the character's first byte. For "aé😀"
                // the offsets become 0, 1, 3, 3 and, from the closing entry below, 7, so a match
                // on the emoji, units 2 to 4, covers bytes 3 to 7.
                if (U16_LENGTH(c) == 2) offsets_.push_back(static_cast<std::uint32_t>(start));
            }
            U16_APPEND_UNSAFE(buffer, length, c);
        }
        utf16_.releaseBuffer(length);
        if (ascii) {
            offsets_.clear();  // unit i is byte i
        } else if (offsets == Offsets::needed) {
            // A match may end at the end of the text, one past the last unit, so that position
            // needs an entry too.
            offsets_.push_back(static_cast<std::uint32_t>(text.size()));
        }
    }

    const icu::UnicodeString& utf16() const { return utf16_; }
    bool wellFormed() const { return wellFormed_; }

    std::size_t byteOffset(int64_t unit) const {
        return offsets_.empty() ? static_cast<std::size_t>(unit) : offsets_[static_cast<std::size_t>(unit)];
    }

    RegexMatch match(const icu::RegexMatcher& matcher, std::size_t groupCount) const {
        std::vector<std::optional<Text::Range>> groups;
        groups.reserve(groupCount + 1);
        for (std::size_t group = 0; group <= groupCount; ++group) {
            UErrorCode status = U_ZERO_ERROR;
            int64_t start = matcher.start64(static_cast<int32_t>(group), status);
            int64_t end = matcher.end64(static_cast<int32_t>(group), status);
            throwIfFailed(status, "match range");
            // ICU reports -1 for a group that took no part in the match. It stays as an empty
            // entry, so that later groups keep their numbers.
            if (start < 0) {
                groups.emplace_back();
            } else {
                groups.emplace_back(Text::Range{byteOffset(start), byteOffset(end)});
            }
        }
        return RegexMatch(text_, std::move(groups));
    }

private:
    // A view, so the caller's text must outlive the Subject.
    std::string_view text_;
    icu::UnicodeString utf16_;
    std::vector<std::uint32_t> offsets_;
    bool wellFormed_ = true;
};

// Bounds of the searches started on this thread (Regex::ThreadLimits); none by default.
struct Limits {
    std::int32_t stackBytes = 0;
    std::int32_t workSteps = 0;
};
thread_local Limits limits;

// A matcher of its own for each search: ICU matchers are not thread-safe, patterns are.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads `text` in place, so the string must stay alive and unchanged as long as
    // the matcher is used.
    std::unique_ptr<icu::RegexMatcher> result(pattern.matcher(text, status));
    throwIfFailed(status, "regular expression matcher");
    // Zero means no limit to ICU, so the default values also lift the stack limit that ICU sets by
    // itself. Both calls skip their work on a failed status, so one check after them is enough.
    result->setStackLimit(limits.stackBytes, status);
    result->setTimeLimit(limits.workSteps, status);
    throwIfFailed(status, "regular expression limits");
    return result;
}

[[noreturn]] void searchFailed(UErrorCode status, std::size_t searched) {
    throw RegexSearchError(std::string("ICU regular expression search failed: ") + u_errorName(status), searched);
}

// The next match; `searched` is where this search began in the text, for the error.
bool findNext(icu::RegexMatcher& matcher, std::size_t searched) {
    UErrorCode status = U_ZERO_ERROR;
    bool found = matcher.find(status);
    if (U_FAILURE(status)) searchFailed(status, searched);
    return found;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// Saves the limits in force before replacing them, and the destructor puts them back, so scopes
// can nest: after an inner (200, 10) ends, an outer (1000, 50) applies again. Objects must end on
// the thread that made them, in reverse order. A matcher takes the limits when it is created, so
// later changes do not reach it.
Regex::ThreadLimits::ThreadLimits(std::int32_t stackBytes, std::int32_t workSteps)
    : previousStack_(limits.stackBytes), previousWork_(limits.workSteps) {
    limits = Limits{stackBytes, workSteps};
}

Regex::ThreadLimits::~ThreadLimits() { limits = Limits{previousStack_, previousWork_}; }

BacktrackingRegex::BacktrackingRegex(std::string_view pattern, RegexOptions options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options.ignoreMetacharacters) flags |= UREGEX_LITERAL;

    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(pattern);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    compiled->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), flags, where, status));
    if (U_FAILURE(status)) {
        std::string message = "Invalid regular expression \"" + compiled->source + "\": " + u_errorName(status);
        // Both stay zero when ICU names no place, and the message then leaves the position out.
        if (where.line > 0 || where.offset > 0) {
            message += " at line " + std::to_string(where.line) + ", offset " + std::to_string(where.offset);
        }
        throw RegexError(message);
    }
    icu::UnicodeString empty;
    // The count is read from a matcher, so one is made on an empty text just for this.
    compiled->groupCount = static_cast<std::size_t>(matcher(*compiled->pattern, empty)->groupCount());
    compiled_ = std::move(compiled);
}

const std::string& BacktrackingRegex::pattern() const { return compiled_->source; }

std::size_t BacktrackingRegex::groupCount() const { return compiled_->groupCount; }

std::optional<std::size_t> BacktrackingRegex::groupNumber(std::string_view name) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t number = compiled_->pattern->groupNumberFromName(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::size_t>(number);
}

bool BacktrackingRegex::contains(std::string_view text) const {
    Subject subject(text, Subject::Offsets::none);
    return findNext(*matcher(*compiled_->pattern, subject.utf16()), 0);
}

bool BacktrackingRegex::matchesEntirely(std::string_view text) const {
    Subject subject(text, Subject::Offsets::none);
    UErrorCode status = U_ZERO_ERROR;
    // The whole text must match, and the engine backtracks to get there: `a|ab` accepts "ab",
    // although a plain search would stop at "a".
    bool matched = matcher(*compiled_->pattern, subject.utf16())->matches(status);
    if (U_FAILURE(status)) searchFailed(status, 0);
    return matched;
}

std::optional<RegexMatch> BacktrackingRegex::firstMatch(std::string_view text) const {
    Subject subject(text, Subject::Offsets::needed);
    auto search = matcher(*compiled_->pattern, subject.utf16());
    if (!findNext(*search, 0)) return std::nullopt;
    return subject.match(*search, compiled_->groupCount);
}

std::vector<RegexMatch> BacktrackingRegex::allMatches(std::string_view text) const {
    Subject subject(text, Subject::Offsets::needed);
    auto search = matcher(*compiled_->pattern, subject.utf16());
    std::vector<RegexMatch> matches;
    // The end of the last match is where the next search begins, for the error. ICU itself steps
    // past an empty match, so the loop comes to an end.
    while (findNext(*search, matches.empty() ? 0 : matches.back().end())) {
        matches.push_back(subject.match(*search, compiled_->groupCount));
    }
    return matches;
}

std::string BacktrackingRegex::replacingAll(std::string_view text, std::string_view replacementTemplate) const {
    Subject subject(text, Subject::Offsets::none);
    auto search = matcher(*compiled_->pattern, subject.utf16());
    const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacementTemplate.data(), static_cast<int32_t>(replacementTemplate.size())));
    // ICU's own replaceAll ends quietly at a failed search and hands back the text unreplaced
    // from there, so the loop is written out to see each search's status.
    icu::UnicodeString result;
    while (findNext(*search, 0)) {
        UErrorCode status = U_ZERO_ERROR;
        search->appendReplacement(result, replacement, status);
        // These two codes mean that the template refers to a group the pattern lacks, so the error
        // names the template. The template is read only at a match, so on a text without one the
        // mistake goes unnoticed.
        if (status == U_REGEX_INVALID_CAPTURE_GROUP_NAME || status == U_INDEX_OUTOFBOUNDS_ERROR) {
            throw RegexError("Invalid replacement template \"" + std::string(replacementTemplate) +
                             "\" for the regular expression \"" + compiled_->source + "\": " + u_errorName(status));
        }
        throwIfFailed(status, "regular expression replacement");
    }
    // Adds what follows the last match, or the whole text if there was none. As the result is
    // built from UTF-16, ill-formed bytes come out as U+FFFD.
    search->appendTail(result);
    return utf8(result);
}

namespace {

// Every match replaced by `replacement`; a failed search throws, or with `unchecked` replaces
// the rest of the text from where it began.
std::string replaced(const icu::RegexPattern& pattern, std::size_t groupCount, std::string_view text,
                     const std::function<std::string(const RegexMatch&)>& replacement,
                     std::optional<std::string_view> unchecked) {
    Subject subject(text, Subject::Offsets::needed);
    auto search = matcher(pattern, subject.utf16());
    std::string out;
    out.reserve(text.size());
    auto appendText = [&](std::size_t start, std::size_t end) {
        std::string_view part = text.substr(start, end - start);
        if (subject.wellFormed()) {
            out += part;
        } else {
            out += Text::repairedUTF8(part);
        }
    };
    // How far `text` has been dealt with, in bytes; it is also where the next search begins.
    // Replacing "b" with "X" in "abcb" writes "aX" and sets it to 2, then writes "cX" and sets it
    // to 4, leaving an empty tail.
    std::size_t copied = 0;
    try {
        while (findNext(*search, copied)) {
            RegexMatch match = subject.match(*search, groupCount);
            appendText(copied, match.start());
            out += replacement(match);
            copied = match.end();
        }
    } catch (const RegexSearchError&) {
        if (!unchecked) throw;
        // `out` holds the finished part up to the last match, and `unchecked` stands in for all
        // the text after it. If the search in "abcb" failed after the first match, the result
        // would be "aX" followed by `unchecked`.
        out += *unchecked;
        return out;
    }
    appendText(copied, text.size());
    return out;
}

}  // namespace

// The function's result is inserted as it is; a `$1` in it is not expanded, unlike in the template
// overload.
std::string BacktrackingRegex::replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const {
    return replaced(*compiled_->pattern, compiled_->groupCount, text, replacement, std::nullopt);
}

std::string BacktrackingRegex::replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement,
                                std::string_view unchecked) const {
    return replaced(*compiled_->pattern, compiled_->groupCount, text, replacement, unchecked);
}

}  // namespace brivel
