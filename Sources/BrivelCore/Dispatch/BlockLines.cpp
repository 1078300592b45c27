/*
 * Splits the body of a work block into trimmed key and value pairs.
 */
#include "BrivelCore/Dispatch/BlockLines.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

std::vector<BlockLine> blockLines(std::string_view body, std::u32string_view strip) {
    std::vector<BlockLine> found;
    for (std::string_view raw : Text::lines(body, Text::EmptyLines::omit)) {
        const std::string line = Text::trimming(raw, strip);
        // A missing colon gives npos, the largest value, so the minimum is the earlier colon
        // present.
        const std::size_t colon = std::min(line.find("："), line.find(':'));
        if (colon == std::string::npos) continue;
        // "：" takes three bytes in UTF-8 and ":" one; a wrong step would cut into a character.
        const std::size_t after = colon + (line.compare(colon, 3, "：") == 0 ? 3 : 1);
        found.push_back(BlockLine{Text::trimmedOfWhitespace(std::string_view(line).substr(0, colon)),
                                  Text::trimmedOfWhitespace(std::string_view(line).substr(after))});
    }
    return found;
}

}  // namespace brivel
