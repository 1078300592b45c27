/*
 * Cuts one outlet's title and body out of generated text by exact line markers. It finds the
 * header and end lines first, then checks the lines between, and only then copies the text out, so
 * a malformed block yields nothing rather than a partial result.
 */
#include "BrivelCore/Publishing/ChannelCopy.hpp"

#include <vector>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::string_view titleMark = "标题：";
constexpr std::string_view bodyMark = "正文：";
constexpr std::string_view endMark = "【完】";

}  // namespace

std::optional<ChannelCopy> ChannelCopy::extract(std::string_view input, Outlet outlet) {
    // The line views below point into this repaired copy, so it must live until the title and body
    // have been copied.
    const std::string text = Text::repairedUTF8(input);
    // "\r\n" leaves an empty line between its two halves: a block written with such line ends
    // does not read.
    const std::vector<std::string_view> lines =
        Text::lines(text, Text::EmptyLines::keep, Text::CarriageReturnLineFeed::twoBreaks);
    const std::string header = "【" + std::string(outlet.title()) + "】";

    std::size_t start = 0;
    while (start < lines.size() && lines[start] != header) ++start;
    // A block takes at least four lines: header, title, body and end mark. With the header at
    // index 2, the end mark is at 5 at the earliest, so six lines are needed. A header that was
    // not found leaves start at lines.size() and fails here too.
    if (start + 3 >= lines.size()) return std::nullopt;
    std::size_t end = start + 3;
    while (end < lines.size() && lines[end] != endMark) ++end;
    if (end == lines.size()) return std::nullopt;
    if (!lines[start + 1].starts_with(titleMark) || !lines[start + 2].starts_with(bodyMark)) return std::nullopt;
    // A bracketed line inside the body is taken for another block's header, meaning this block's
    // end mark was missing and the one found belongs to a later block.
    for (std::size_t i = start + 2; i < end; ++i) {
        if (lines[i].starts_with("【") && lines[i].ends_with("】")) return std::nullopt;
    }

    ChannelCopy copy;
    // The marker has been checked above, so cutting off its length in bytes stays within the line
    // and on a character boundary.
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
