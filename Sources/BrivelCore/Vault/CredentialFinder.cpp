#include "BrivelCore/Vault/CredentialFinder.hpp"

#include <algorithm>
#include <string>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

// The candidates of (?m)^.*\bssh\s[^\n]*@[^\n]*\n\s*([!-~]{6,40})\s*$ as a backtracking engine
// finds them, in one linear search. "^" and "." know every line terminator (a lone CR, U+2028 ...),
// so the match begins after one, or at the text's start, and the ssh lies on that line after
// letters that are no word character (a Chinese one is, as for "\b"). The ssh is the last of its
// line when a line feed follows it (then the "@" stands on the next line), else the first
// followed by other white space. The first "@" is enough, the run after it up to the line feed
// is taken whole, and the candidate is a whole run of 6 to 40 printable characters with only
// white space after it up to a line terminator or the end. Callers use the candidate's range and
// keep the rest of the match as it stands.
const Regex& CredentialFinder::shell() {
    static const Regex pattern([] {
        const std::string end = R"([\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])";
        const std::string other = R"([^\w\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])";
        return "(?:\\A|" + end + ")(?:(?:.*" + other + ")?ssh\n|(?:.*?" + other + R"()??ssh[\s&&[^\n]])[^\n@]*@[^\n]*\n\s*)" +
               R"(([!-~]{6,40})(?=\s*?(?:)" + end + R"(|\z)))";
    }());
    return pattern;
}

bool CredentialFinder::strong(std::string_view candidate) {
    const std::u32string characters = Text::codePoints(candidate);
    if (characters.empty()) return false;
    constexpr std::u32string_view signs = U"!@#$%^&*";
    constexpr std::u32string_view badStarts = U"/~-.$";
    constexpr std::u32string_view forbidden = U"/@:";
    const auto any = [&](auto test) { return std::any_of(characters.begin(), characters.end(), test); };
    return any(Text::isNumber) &&
           any([&](char32_t c) { return Text::isLetter(c) || signs.find(c) != std::u32string_view::npos; }) &&
           badStarts.find(characters.front()) == std::u32string_view::npos &&
           !any([&](char32_t c) { return forbidden.find(c) != std::u32string_view::npos; });
}

}  // namespace brivel
