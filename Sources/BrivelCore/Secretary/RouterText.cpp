#include "BrivelCore/Secretary/RouterText.hpp"

#include <algorithm>
#include <charconv>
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

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace brivel::routing
