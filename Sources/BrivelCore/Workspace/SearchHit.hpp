#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"

namespace brivel {

// One search result. A new hit gets a fresh random `id`; a decoded hit keeps the stored one.
struct SearchHit {
    UUID id;
    std::string source;  // a short label of where the hit comes from ("群聊", "客户", "Codex", ...)
    std::string title;
    std::string text;  // the excerpt shown
    std::optional<Date> date;
    std::optional<std::string> link;
    std::optional<ConversationReference> conversation;

    bool operator==(const SearchHit&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("source", self.source);
        field("title", self.title);
        field("text", self.text);
        field("date", self.date);
        field("link", self.link);
        field("conversation", self.conversation);
    }
};

}  // namespace brivel
