#include "BrivelCore/Vault/CredentialFinder.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

const Regex& CredentialFinder::shell() {
    static const Regex pattern(R"((?m)^.*\bssh\s[^\n]*@[^\n]*\n\s*([!-~]{6,40})\s*$)");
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
