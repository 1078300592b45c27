#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// One standing fact of the company that every member must know, approved by the user or only
// suggested.
struct Knowledge {
    // In this order the business block groups the entries.
    enum class Topic { company, goals, market, rules, decisions };
    static constexpr RawValues<Topic, 5> topicTexts{"Topic",
                                                {{Topic::company, "公司与产品"},
                                                 {Topic::goals, "目标与计划"},
                                                 {Topic::market, "客户与定价"},
                                                 {Topic::rules, "制度与红线"},
                                                 {Topic::decisions, "重要决策"}}};
    friend constexpr const auto& rawValues(Topic) { return topicTexts; }
    // A one-line guide for the user.
    static std::string_view hint(Topic topic);

    // The largest total of approved knowledge, in characters; every member reads all of it.
    static constexpr std::size_t limit = 2000;

    UUID id;
    Topic topic = Topic::company;
    std::string text;
    std::optional<std::string> author;  // the title of the member who proposed it
    bool approved = false;
    Date updated;

    Knowledge() = default;
    // A new entry updated now; the text is taken as it is.
    Knowledge(Topic topic, std::string text, std::optional<std::string> author, bool approved);

    bool operator==(const Knowledge&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("topic", self.topic);
        field("text", self.text);
        field("author", self.author);
        field("approved", self.approved);
        field("updated", self.updated);
    }
};

}  // namespace brivel
