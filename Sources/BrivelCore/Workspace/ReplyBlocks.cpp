/*
 * Takes fenced blocks off the end of a reply and splits their bodies into labelled lines and list
 * items. Cutting works on the last block only, so a caller peels blocks one by one, feeding the
 * remaining text into the next cut. Malformed input gives no value rather than an error.
 */
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::string_view fence = "```";

// Whether the text's last code point is a line break (the end of "\r\n" is "\n").
bool endsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    char last = text.back();
    if (last == '\n' || last == '\r' || last == '\v' || last == '\f') return true;
    // These breaks take two or three bytes in UTF-8, so they cannot be compared as a single char.
    return text.ends_with("\u0085") || text.ends_with("\u2028") || text.ends_with("\u2029");
}

bool startsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    char first = text.front();
    if (first == '\n' || first == '\r' || first == '\v' || first == '\f') return true;
    return text.starts_with("\u0085") || text.starts_with("\u2028") || text.starts_with("\u2029");
}

}  // namespace

std::optional<ReplyBlocks::Cut> ReplyBlocks::cut(std::string_view text, std::string_view tag) {
    std::string marker = std::string(fence) + std::string(tag);
    auto position = text.rfind(marker);
    if (position == std::string_view::npos) return std::nullopt;
    if (position > 0 && !endsWithLineBreak(text.substr(0, position))) return std::nullopt;
    // Even a trailing blank fails here, which is why cutBeforeMemory trims first.
    if (!text.ends_with(fence)) return std::nullopt;
    auto start = position + marker.size();
    std::string_view inner;
    // The size test keeps the unsigned subtraction from wrapping when the opening fence is also
    // the closing one, as in a text of just "```" with an empty tag.
    if (text.size() - start >= fence.size()) inner = text.substr(start, text.size() - fence.size() - start);
    // A longer tag with the same beginning fails the line break test. A fence inside means that
    // another block follows the wanted one.
    if (inner.empty() || !startsWithLineBreak(inner) || inner.find(fence) != std::string_view::npos) {
        return std::nullopt;
    }
    return Cut{Text::trimmed(text.substr(0, position)), std::string(inner)};
}

std::optional<ReplyBlocks::Cut> ReplyBlocks::cutBeforeMemory(std::string_view text, std::string_view tag) {
    auto trimmed = Text::trimmed(text);
    if (auto wanted = cut(trimmed, tag)) return wanted;
    // The memory block's body is dropped from the result, so a caller that needs it must cut it
    // separately.
    if (auto memory = cut(trimmed, memoryTag)) return cut(memory->rest, tag);
    return std::nullopt;
}

std::optional<ReplyBlocks::LabelLine> ReplyBlocks::labelLine(std::string_view line) {
    // Bullets only lead a line: one that ends a value ("关键词：线索-") belongs to it, or a text
    // the system wrote would not read back the same.
    std::string_view stripped = line;
    // Repeats until a pass removes nothing, so mixed bullets such as "- * " go in any order.
    for (bool more = true; more;) {
        more = false;
        for (std::string_view mark : {"-", "*", "•", " ", "\t"}) {
            if (stripped.starts_with(mark)) {
                stripped.remove_prefix(mark.size());
                more = true;
            }
        }
    }
    while (stripped.ends_with(' ') || stripped.ends_with('\t')) stripped.remove_suffix(1);
    auto full = stripped.find("：");
    auto ascii = stripped.find(':');
    // npos is the largest value, so the minimum is the earlier colon found, or npos when both are
    // missing. "a：b:c" splits at byte 1 into "a" and "b:c".
    auto colon = std::min(full, ascii);
    if (colon == std::string::npos) return std::nullopt;
    auto length = colon == ascii ? std::size_t{1} : std::string_view("：").size();
    return LabelLine{std::string(stripped.substr(0, colon)), std::string(stripped.substr(colon + length))};
}

std::vector<ReplyBlocks::LabelLine> ReplyBlocks::labelLines(std::span<const std::string_view> lines,
                                                           std::string_view restLabel) {
    std::vector<LabelLine> found;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto entry = labelLine(lines[index]);
        if (!entry) continue;
        LabelLine& line = found.emplace_back(
            LabelLine{Text::trimmedOfWhitespace(entry->label), Text::trimmedOfWhitespace(entry->value)});
        if (line.label != restLabel) continue;
        for (std::size_t next = index + 1; next < lines.size(); ++next) {
            line.value += '\n';
            line.value += lines[next];
        }
        line.value = Text::trimmed(line.value);
        // The later lines are already in this value; going on would list those with a colon a
        // second time.
        if (!line.value.empty()) break;
    }
    return found;
}

// Splits by code point, so a multi-byte separator such as "、" matches whole. "a、、b" gives "a", ""
// and "b"; an empty value gives one empty item.
std::vector<std::string> ReplyBlocks::listItems(std::string_view value, std::u32string_view separators) {
    std::vector<std::string> items;
    std::u32string item;
    for (char32_t c : Text::codePoints(value)) {
        if (separators.find(c) == std::u32string_view::npos) {
            item.push_back(c);
        } else {
            items.push_back(Text::utf8(item));
            item.clear();
        }
    }
    items.push_back(Text::utf8(item));
    return items;
}

}  // namespace brivel
