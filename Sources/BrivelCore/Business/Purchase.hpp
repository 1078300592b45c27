#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A purchase order with its amount, budget, due date and arrival.
struct Purchase {
    UUID id;
    std::string item;
    std::string supplier;
    std::optional<Decimal> amount;
    std::optional<Decimal> budget;
    Date due;
    std::optional<Date> arrived;  // absent until the goods arrive

    Purchase() = default;
    explicit Purchase(Date due) : due(due) {}

    // By calendar days: true or false once the goods arrived (on or before the due day), false
    // while they are missing after the due day, absent while the due day has not passed.
    std::optional<bool> onTime(Date now, const Calendar& calendar) const;

    bool operator==(const Purchase&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("item", self.item);
        field("supplier", self.supplier);
        field("amount", self.amount);
        field("budget", self.budget);
        field("due", self.due);
        field("arrived", self.arrived);
    }
};

}  // namespace brivel
