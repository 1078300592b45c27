#include "BrivelCore/Publishing/ChannelCopy.hpp"

#include <vector>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Split at every single line-break character, so that "\r\n" leaves an empty line between its
// two halves: a block written with such line ends does not read.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c >= 0x0A && c <= 0x0D) {
            width = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            width = 2;  // next line
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            width = 3;  // line and paragraph separators
        }
        if (width == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

constexpr std::string_view titleMark = "标题：";
constexpr std::string_view bodyMark = "正文：";
constexpr std::string_view endMark = "【完】";

}  // namespace

std::optional<ChannelCopy> ChannelCopy::extract(std::string_view input, Outlet outlet) {
    const std::string text = Text::repairedUTF8(input);
    const std::vector<std::string_view> lines = splitLines(text);
    const std::string header = "【" + std::string(outlet.title()) + "】";

    std::size_t start = 0;
    while (start < lines.size() && lines[start] != header) ++start;
    if (start + 3 >= lines.size()) return std::nullopt;
    std::size_t end = start + 3;
    while (end < lines.size() && lines[end] != endMark) ++end;
    if (end == lines.size()) return std::nullopt;
    if (!lines[start + 1].starts_with(titleMark) || !lines[start + 2].starts_with(bodyMark)) return std::nullopt;
    for (std::size_t i = start + 2; i < end; ++i) {
        if (lines[i].starts_with("【") && lines[i].ends_with("】")) return std::nullopt;
    }

    ChannelCopy copy;
    copy.title = Text::trimmedOfWhitespace(lines[start + 1].substr(titleMark.size()));
    std::string body(lines[start + 2].substr(bodyMark.size()));
    for (std::size_t i = start + 3; i < end; ++i) {
        body += '\n';
        body += lines[i];
    }
    copy.body = Text::trimmed(body);
    if (copy.title.empty() || copy.body.empty()) return std::nullopt;
    return copy;
}

}  // namespace brivel
