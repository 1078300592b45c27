#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/DecisionBlock.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"

namespace brivel {

// The fenced blocks that end an agent's reply, and the memory block among them.
//
// A block is an opening fence "```" + tag at the start of the text or right after a line break,
// directly followed by a line break; a body without "```"; and a closing "```" that ends the
// text. Blocks are taken from the end backwards, so a block counts only once everything after
// it has been taken.
namespace MemoryNotes {

// One note of a "brivel-memory" block.
struct Note {
    ProjectMemory::Kind kind = ProjectMemory::Kind::progress;
    std::string text;                   // already cleaned
    std::vector<std::string> readers;   // duty words that may also read it
    std::vector<std::int64_t> replaces; // item numbers it supersedes
    std::optional<Knowledge::Topic> topic;  // only on a suggestion of company-wide knowledge

    bool operator==(const Note&) const = default;
};

// A block cut off the end of a text: the text before it (trimmed) and its body, which still
// begins with its line break.
struct Cut {
    std::string rest;
    std::string inner;

    bool operator==(const Cut&) const = default;
};

// A capability block's proposal, or the sentence that refused it.
using SkillResult = std::variant<CapabilityRequest, ClientError>;

// A whole reply taken apart.
struct Split {
    std::string text;                        // what the user sees
    std::optional<std::vector<Note>> notes;  // absent without a memory block
    std::optional<DecisionBlock::Question> ask;
    std::vector<HireRequest> hires;        // in reply order
    std::vector<RecordRequest> records;
    std::vector<SkillResult> skills;       // in reply order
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

// Most notes one memory block gives, and the longest note text in characters (a longer one is
// cut and ends in "…").
inline constexpr std::size_t noteCount = 6;
inline constexpr std::size_t noteLimit = 300;

// The prompt paragraph that teaches agents the memory block; built once.
const std::string& instruction();

// The credential pattern, matched case-insensitively anywhere in a text: the one table of
// credential forms that conversation text is masked with (SessionCatalog::secret). A note, a
// proposal or a request is refused when SessionCatalog::holdsSecret finds one in it.
const Regex& secret();

// The text's last block when it has this tag.
std::optional<Cut> cut(std::string_view text, std::string_view tag);

// The same, also when one memory block follows the wanted block.
std::optional<Cut> cutBeforeMemory(std::string_view text, std::string_view tag);

// Cuts the memory, question, research, hire, capability and record blocks off the reply's end.
// A reply of blocks alone gets a placeholder as its visible text: `waitingText` when it waits on
// the user, else `doneText`.
Split split(std::string_view reply);

inline constexpr std::string_view waitingText = "需要你决定后再继续。";
inline constexpr std::string_view doneText = "已完成，未附正文。";

// The notes of a memory block's body, at most six, in line order.
std::vector<Note> parse(std::string_view body);

// The note text to keep: trimmed, not empty, free of credentials (SessionCatalog::holdsSecret),
// at most 300 characters plus "…".
std::optional<std::string> clean(std::string_view text);

// The progress note for a reply that left no memory block: zero or one note.
std::vector<Note> fallback(std::string_view task, std::string_view reply);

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

}  // namespace MemoryNotes

}  // namespace brivel
