#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"

namespace brivel {

// A page of a referenced conversation's stored turns, newest first. Long texts are cut into
// slices of 4000 characters (code points, as SQLite counts them) that can be read on.
struct ReferencedConversationPage {
    struct Turn {
        std::int64_t turn = 0;      // `seq` in tool_turns, or the position in a branch history
        std::optional<Date> date;   // absent when the stored turn has none
        std::string user;           // the slice of the user text
        std::string reply;          // the same slice of the reply
        std::int64_t userLength = 0;
        std::int64_t replyLength = 0;
        std::int64_t offset = 0;    // where the slices start
        std::optional<std::int64_t> nextOffset;  // offset + 4000 while either text goes on

        bool operator==(const Turn&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("turn", self.turn);
            field("date", self.date);
            field("user", self.user);
            field("reply", self.reply);
            field("userLength", self.userLength);
            field("replyLength", self.replyLength);
            field("offset", self.offset);
            field("nextOffset", self.nextOffset);
        }
    };

    static constexpr std::int64_t slice = 4000;
    static constexpr std::int64_t budget = 40000;

    std::string session;  // as asked: a session identifier or "branch:" + a dispatch event's UUID
    std::vector<Turn> turns;
    std::optional<std::int64_t> nextBefore;  // pass as "before" for older turns

    // One page: `turn` reads that one turn from `offset` on; otherwise turns below `before` whose
    // user or reply text contains `query`. Throws ClientError.
    static ReferencedConversationPage read(MemoryInterface::Store& store, const std::string& session,
                                           const std::string& query, std::optional<std::int64_t> before,
                                           std::optional<std::int64_t> turn, std::int64_t offset, std::int64_t limit);
    static ReferencedConversationPage read(const std::filesystem::path& database, const std::string& session,
                                           const std::string& query, std::optional<std::int64_t> before,
                                           std::optional<std::int64_t> turn, std::int64_t offset, std::int64_t limit);

    bool operator==(const ReferencedConversationPage&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("session", self.session);
        field("turns", self.turns);
        field("nextBefore", self.nextBefore);
    }
};

}  // namespace brivel
