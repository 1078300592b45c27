#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A note of the user on one result (the reply of a finished run), or a follow-up question about
// it together with the run that answers it. Kept in the business document, oldest first.
struct ResultFeedback {
    // The most characters of a result that a follow-up question quotes to the member.
    static constexpr std::size_t quoteLimit = 24000;

    UUID id;
    UUID result;       // the run whose result the note is about
    std::string text;  // trimmed; never empty when made here
    Date created;
    std::optional<UUID> questionRun;  // a follow-up question: the run that answers it

    bool operator==(const ResultFeedback&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("result", self.result);
        field("text", self.text);
        field("created", self.created);
        field("questionRun", self.questionRun);
    }
};

}  // namespace brivel
