#include "BrivelCore/Vault/CredentialFinder.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

// The same matches as (?m)^.*\bssh\s[^\n]*@[^\n]*\n\s*([!-~]{6,40})\s*$, in linear time. That
// form tries every ssh of a line against every "@" after it and every end before the next line
// feed, all of which lead to the same line feed: cubic on a long line of "ssh x@y". Here each
// line is tried at most twice: first with an ssh that ends the line, whose white space is the
// line feed itself (the greedy form's first choice, since it is the line's last ssh), then with
// the line's first ssh followed by other white space (if any of these has an "@" after it
// before the line feed, the first one has). The first "@" is enough, and the run after it up to
// the line feed is taken whole.
const Regex& CredentialFinder::shell() {
    static const Regex pattern(
        R"((?m)^(?:(?>.*\bssh\n)|(?>.*?\bssh[\s&&[^\n]]))(?>[^\n@]*+@)[^\n]*+\n\s*+([!-~]{6,40})\s*$)");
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
