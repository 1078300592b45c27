#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/DecisionBlock.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"

namespace brivel {

// The memory block among the fenced blocks that end an agent's reply (their grammar is
// ReplyBlocks), and the whole reply taken apart.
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

// A capability block's proposal, or the sentence that refused it.
using SkillResult = std::variant<CapabilityRequest, ClientError>;

// A whole reply taken apart.
struct Split {
    std::string text;                        // what the user sees
    // Absent without a memory block, and when the block gives no note and does not say that
    // there is nothing to keep ("无"): the run's fallback note then stands in for it.
    std::optional<std::vector<Note>> notes;
    std::optional<DecisionBlock::Question> ask;
    std::vector<HireRequest> hires;        // in reply order
    std::vector<RecordRequest> records;
    std::vector<RecordRequest> recordsLeft;  // past the record block's limit: not filed
    std::vector<SkillResult> skills;       // in reply order
};

// Most notes one memory block gives, and the longest note text in characters (a longer one is
// cut and ends in "…").
inline constexpr std::size_t noteCount = 6;
inline constexpr std::size_t noteLimit = 300;

// The credential pattern, matched case-insensitively anywhere in a text: the one table of
// credential forms that conversation text is masked with (SessionCatalog::secret). A note, a
// proposal or a request is refused when SessionCatalog::holdsSecret finds one in it.
const CredentialForms::Screen& secret();

// Cuts the memory, question, research, hire, capability and record blocks off the reply's end.
// A reply of blocks alone gets a placeholder as its visible text: `waitingText` when it waits on
// the user, else `doneText`.
Split split(std::string_view reply);

inline constexpr std::string_view waitingText = "需要你决定后再继续。";
inline constexpr std::string_view doneText = "已完成，未附正文。";

// The notes of a memory block's body, at most six, in line order. A line may be written in
// Markdown: list marks and item numbers before it, emphasis around its label or the whole line.
std::vector<Note> parse(std::string_view body);

// The note text to keep: trimmed, not empty, free of credentials (SessionCatalog::holdsSecret),
// at most 300 characters plus "…".
std::optional<std::string> clean(std::string_view text);

// The progress note for a reply that left no memory block: zero or one note.
std::vector<Note> fallback(std::string_view task, std::string_view reply);

}  // namespace MemoryNotes

}  // namespace brivel
