#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The plan of one film: what the planner (or the local rules) chose.
struct StudioPlan {
    std::string title;
    std::string caption;             // the publishing caption
    std::vector<std::string> cards;  // caption cards; rendered only when there are no sources
    std::vector<std::int64_t> order; // 1-based source numbers in cut order
    double pace = 0;                 // suggested seconds per shot

    bool operator==(const StudioPlan&) const = default;

    // The plan in a planner's reply: the text from its first "{" through its last "}". Nothing
    // when there is no such text, it does not decode, its title is empty, or, for a film without
    // sources, no card has text.
    static std::optional<StudioPlan> reply(std::string_view text, bool hasSources);
    // The plan made without a planner: the brief's first 25 characters as title ("新作品" when
    // empty), its sentences as cards, no order, and a pace by its tempo words.
    static StudioPlan local(std::string_view brief);

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("title", self.title);
        field("caption", self.caption);
        field("cards", self.cards);
        field("order", self.order);
        field("pace", self.pace);
    }
};

}  // namespace brivel
