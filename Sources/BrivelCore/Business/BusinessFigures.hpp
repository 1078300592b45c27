#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"

namespace brivel {

struct Business;

// The company's operating overview, derived on demand from the records: customers per channel,
// purchases per supplier, punctuality, budget, yield, the revenue share of new products and the
// feedback counts. Percentages are in percent (50 is half) and never rounded here; a figure that
// cannot be computed is absent, never zero.
struct BusinessFigures {
    // The customers of one acquisition channel.
    struct Channel {
        std::string id;  // the trimmed source, or "未记录来源"
        std::int64_t customers = 0;
        std::int64_t paying = 0;  // with money received
        Decimal received;
        std::optional<Decimal> cost;  // only when every customer of the channel has one

        // (received − cost) ÷ cost × 100; absent without a positive cost.
        std::optional<Decimal> returnRate() const;
    };
    // The purchases from one supplier.
    struct Supplier {
        std::string id;  // the trimmed supplier name, possibly empty
        std::int64_t orders = 0;
        Decimal amount;
        std::optional<Decimal> onTime;  // share of its decided purchases that arrived on time
    };

    std::vector<Channel> channels;    // most money received first
    std::vector<Supplier> suppliers;  // largest amount first
    std::optional<Decimal> onTime;
    std::int64_t overdue = 0;  // not arrived and due before today
    std::optional<Decimal> overBudget;  // Σ (amount − budget) over purchases with both
    std::optional<Decimal> yield;
    std::optional<Decimal> newProductShare;  // revenue of products launched in the last year
    std::int64_t demandsDelivered = 0;
    std::int64_t openService = 0;
    std::int64_t openBugs = 0;
    std::int64_t openDemands = 0;

    // Days are counted in `calendar`; the figures read `now` for what is due and what is new.
    BusinessFigures(const Business& business, const std::vector<Customer>& customers, Date now,
                    const Calendar& calendar);
};

}  // namespace brivel
