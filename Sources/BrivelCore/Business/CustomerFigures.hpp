#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BrivelCore/Business/Customer.hpp"

namespace brivel {

// The small summary of the customer list.
struct CustomerFigures {
    std::int64_t paying = 0;                // customers with money received
    std::optional<Decimal> acquisitionCost;  // mean acquisition cost of the paying customers
    std::optional<std::int64_t> repeatRate;  // share of paying customers who buy again, whole percent

    CustomerFigures() = default;
    explicit CustomerFigures(const std::vector<Customer>& customers);

    bool operator==(const CustomerFigures&) const = default;
};

}  // namespace brivel
