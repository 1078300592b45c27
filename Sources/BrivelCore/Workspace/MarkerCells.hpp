#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// The pieces of a text between every `separator` (empty ones kept: "a||b" gives "a", "", "b"),
// as marker lines and links are cut into cells and path pieces.
inline std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == text.npos ? text.npos : end - start));
        if (end == text.npos) return pieces;
        start = end + 1;
    }
}

}  // namespace brivel
