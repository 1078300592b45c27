#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

namespace brivel {

// The packed history of a chat branch, sent along with a work order (its code:
// History/BranchHistory+Packing.cpp, beside the transcripts it packs).
struct BranchHistory {
    struct Exchange {
        std::string user;
        std::string reply;
        std::optional<bool> start;  // true on the first exchange of a conversation

        bool operator==(const Exchange&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("user", self.user);
            field("reply", self.reply);
            field("start", self.start);
        }
    };

    std::vector<Exchange> exchanges;  // what is sent, oldest first
    bool clipped = false;             // exchanges were left out or shortened
    std::optional<std::vector<Exchange>> archive;  // every exchange unshortened; present exactly when clipped

    // The complete history either way.
    const std::vector<Exchange>& all() const { return archive ? *archive : exchanges; }

    // Packs the rows of a conversation, oldest first, into the budget of a branch's first task:
    // a history within 128 rows and 49,152 bytes of JSON goes whole; a longer one keeps its first
    // and last exchanges, the seams around conversation starts, a few decisions and then the newest
    // rows, cutting long texts in the middle, with every row unshortened in the archive. None when
    // there is nothing to continue from (no rows, or a last row without text).
    static std::optional<BranchHistory> packed(std::span<const Exchange> rows);
    // The same for saved tool-session turns, masked and marked as one conversation first.
    static std::optional<BranchHistory> packed(std::span<const SavedTurn> turns);

    // The text put into the prompt of a branch task: how to read the history, then the JSON of
    // `exchanges`.
    std::string prompt() const;

    bool operator==(const BranchHistory&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("exchanges", self.exchanges);
        field("clipped", self.clipped);
        field("archive", self.archive);
    }
};

// The text when its UTF-8 form is at most `limit` bytes; else its first and last `limit / 2` bytes
// around "\n…（中间省略）…\n", a character split at a cut becoming U+FFFD.
std::string excerpt(std::string_view text, std::size_t limit);

}  // namespace brivel
