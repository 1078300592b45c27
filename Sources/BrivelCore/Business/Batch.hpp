#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A production batch of a product: planned, made and good quantities, due and finishing dates.
struct Batch {
    UUID id;
    std::optional<UUID> product;
    std::string name;
    std::optional<Decimal> planned;
    std::optional<Decimal> made;
    std::optional<Decimal> good;  // good units among those made
    Date due;
    std::optional<Date> finished;  // absent until the batch is finished

    Batch() = default;
    explicit Batch(Date due) : due(due) {}

    // Whether the finishing day (or today, while unfinished) lies after the due day.
    bool late(Date now, const Calendar& calendar) const;

    bool operator==(const Batch&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("product", self.product);
        field("name", self.name);
        field("planned", self.planned);
        field("made", self.made);
        field("good", self.good);
        field("due", self.due);
        field("finished", self.finished);
    }
};

}  // namespace brivel
