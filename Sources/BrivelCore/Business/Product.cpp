/*
 * Works out a product's money figures on demand from its optional inputs. Absence travels upward:
 * one part without a price leaves the whole bill without a cost, and so the margin absent too.
 */
#include "BrivelCore/Business/Product.hpp"

namespace brivel {

std::optional<Decimal> Product::Part::cost() const {
    if (!quantity || !price) return std::nullopt;
    return *quantity * *price;
}

std::optional<Decimal> Product::unitCost() const {
    if (parts.empty()) return std::nullopt;
    Decimal sum;
    for (const Part& part : parts) {
        const auto cost = part.cost();
        if (!cost) return std::nullopt;
        sum += *cost;
    }
    return sum;
}

std::optional<Decimal> Product::unitMargin() const {
    const auto cost = unitCost();
    if (!price || *price <= Decimal() || !cost) return std::nullopt;
    // A price of 200 and a cost of 150 give 25; a cost above the price gives a negative margin.
    return (*price - *cost) / *price * Decimal(100);
}

std::optional<Decimal> Product::returnRate() const {
    if (!revenue || !spent || *spent <= Decimal()) return std::nullopt;
    return (*revenue - *spent) / *spent * Decimal(100);
}

}  // namespace brivel
