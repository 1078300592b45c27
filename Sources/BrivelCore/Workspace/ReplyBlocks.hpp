#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// The grammar of the fenced blocks that end an agent's reply, which the block records of every
// area read (the memory notes, questions, hires, capabilities, records, research, work blocks).
//
// A block is an opening fence "```" + tag at the start of the text or right after a line break,
// directly followed by a line break; a body without "```"; and a closing "```" that ends the
// text. Blocks are taken from the end backwards, so a block counts only once everything after
// it has been taken.
namespace ReplyBlocks {

// A block cut off the end of a text: the text before it (trimmed) and its body, which still
// begins with its line break.
struct Cut {
    std::string rest;
    std::string inner;

    bool operator==(const Cut&) const = default;
};

inline constexpr std::string_view memoryTag = "brivel-memory";
inline constexpr std::string_view askTag = "brivel-ask";
inline constexpr std::string_view collectTag = "brivel-collect";
inline constexpr std::string_view hireTag = "brivel-hire";
inline constexpr std::string_view skillTag = "brivel-skill";
inline constexpr std::string_view recordTag = "brivel-record";
inline constexpr std::string_view delegateTag = "brivel-delegate";
inline constexpr std::string_view squadTag = "brivel-squad";
inline constexpr std::string_view transferTag = "brivel-transfer";

// The text's last block when it has this tag.
std::optional<Cut> cut(std::string_view text, std::string_view tag);

// The same, also when one memory block follows the wanted block.
std::optional<Cut> cutBeforeMemory(std::string_view text, std::string_view tag);

// One line of a line-oriented block, "key：value": the line without the bullets "-", "*", "•",
// blanks and tabs at its start and blanks and tabs at its end, split at its first "：" or ":".
// Label and value are not trimmed.
// Nothing for a line without a colon.
struct LabelLine {
    std::string label;
    std::string value;
};
std::optional<LabelLine> labelLine(std::string_view line);

// The label lines of a block's lines, in order, label and value trimmed of white space. The line
// labelled `restLabel` takes the rest of the block as written for its value: its own value and
// every later line, joined by line feeds and trimmed. It is the last one unless that is empty.
std::vector<LabelLine> labelLines(std::span<const std::string_view> lines, std::string_view restLabel);

// A list value of a block line split at every one of the separator characters; the items are
// not trimmed, and empty ones are kept.
std::vector<std::string> listItems(std::string_view value, std::u32string_view separators);

// Items written as one list value, as the block texts the system writes show them.
template <class Items>
std::string listValue(const Items& items, std::string_view separator) {
    std::string text;
    bool first = true;
    for (const auto& item : items) {
        if (!first) text += separator;
        text += item;
        first = false;
    }
    return text;
}

}  // namespace ReplyBlocks

}  // namespace brivel
