#include "BrivelCore/Secretary/RouterText.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::routing {

namespace {

// Rosters are small, so the patterns of every name ever sought fit; the limit only stops a
// long-running process that sees many rosters from growing without end.
constexpr std::size_t patternLimit = 4096;

}  // namespace

Regex pattern(const std::string& source, bool caseInsensitive) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Regex> compiled[2];
    auto& table = compiled[caseInsensitive ? 1 : 0];
    {
        std::lock_guard lock(mutex);
        if (auto found = table.find(source); found != table.end()) return found->second;
    }
    Regex regex(source, RegexOptions{.caseInsensitive = caseInsensitive});
    std::lock_guard lock(mutex);
    if (table.size() >= patternLimit) table.clear();
    table.emplace(source, regex);
    return regex;
}

bool isSeparator(char32_t c) {
    switch (c) {
        case U'\u200B': case U'\uFEFF': case U':': case U'：': case U',': case U'，': case U'、': case U';': case U'；':
            return true;
        default:
            return Text::isWhitespaceOrLineBreak(c);
    }
}

std::string trimmedOfSeparators(std::string_view text) { return Text::trimming(text, isSeparator); }

bool holdsNonBlank(std::string_view text) {
    const auto points = Text::codePoints(text);
    return std::any_of(points.begin(), points.end(), [](char32_t c) { return !Text::isWhitespaceOrLineBreak(c); });
}

// A code point takes at most four bytes, so decoding the last four bytes of either end is enough;
// a sequence cut in half there only spoils the code point on the far side.
char32_t firstCodePoint(std::string_view text) {
    if (text.empty()) return 0;
    return Text::codePoints(text.substr(0, 4)).front();
}

char32_t lastCodePoint(std::string_view text) {
    if (text.empty()) return 0;
    return Text::codePoints(text.substr(text.size() - std::min<std::size_t>(4, text.size()))).back();
}

}  // namespace brivel::routing
