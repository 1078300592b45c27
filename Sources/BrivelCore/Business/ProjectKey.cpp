#include "BrivelCore/Business/ProjectKey.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

std::string projectKey(std::string_view name) {
    std::string key;
    for (const std::string& character : Text::characters(Text::caseFolded(Text::widthFolded(name)))) {
        // A character is judged by its first code point, so a letter keeps its combining marks.
        const char32_t first = Text::codePoints(character).front();
        if (Text::isLetter(first) || Text::isNumber(first)) key += character;
    }
    return key;
}

}  // namespace brivel
