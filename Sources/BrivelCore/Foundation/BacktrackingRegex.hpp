#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Regex.hpp"

namespace brivel {

// A compiled ICU regular expression, for the few patterns that need what a linear engine cannot
// run: look-ahead and look-behind, back-references, possessive runs and atomic groups. ICU
// backtracks, so a search can take time that grows with the square of the text or worse: use it
// only on text whose size is bounded first. Only Regex uses it, for RegexOptions::backtracking.
//
// The same interface as `Regex`: \d matches any decimal digit, full-width ones too, \s matches
// U+3000, \b is Unicode-aware. Texts are UTF-8; an ill-formed sequence matches as U+FFFD. Match
// ranges are byte offsets into the text as given. Immutable, and usable from many threads.
//
// Searches run without ICU's default bound on backtracking memory (8 MB, which a pattern such as
// \S{4,} reaches on a few hundred KB without a blank); a search that still cannot finish throws
// RegexSearchError.
class BacktrackingRegex {
public:
    // Searches are bounded by Regex::ThreadLimits.
    // Throws RegexError when ICU refuses the pattern.
    explicit BacktrackingRegex(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const;
    std::size_t groupCount() const;
    std::optional<std::size_t> groupNumber(std::string_view name) const;

    bool contains(std::string_view text) const;
    bool matchesEntirely(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;

    // Templates as for `Regex::replacingAll`.
    std::string replacingAll(std::string_view text, std::string_view replacementTemplate) const;
    std::string replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const;
    // When a search fails, the text from where it began is replaced by `unchecked` (once)
    // instead of throwing.
    std::string replacingAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement,
                             std::string_view unchecked) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace brivel
