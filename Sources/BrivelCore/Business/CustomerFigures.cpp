/*
 * Summarises the paying customers in one pass; customers without received money affect neither the
 * mean cost nor the repeat rate.
 */
#include "BrivelCore/Business/CustomerFigures.hpp"

#include <cmath>

namespace brivel {

CustomerFigures::CustomerFigures(const std::vector<Customer>& customers) {
    std::int64_t repeating = 0;
    std::optional<Decimal> acquisitions = Decimal();
    for (const Customer& customer : customers) {
        if (!customer.paid()) continue;
        ++paying;
        if (customer.stage == Customer::Stage::repeating) ++repeating;
        // One paying customer without a cost leaves the mean absent, even if later customers have
        // one.
        if (!customer.acquisition) {
            acquisitions.reset();
        } else if (acquisitions) {
            *acquisitions += *customer.acquisition;
        }
    }
    // Returning here leaves both figures absent and avoids dividing by zero. Otherwise, two
    // repeating out of three paying gives 66.67, stored as 67.
    if (paying == 0) return;
    if (acquisitions) acquisitionCost = *acquisitions / Decimal(paying);
    // Rounded as the platform rounds a double: halves away from zero.
    repeatRate = static_cast<std::int64_t>(std::round(static_cast<double>(repeating) / paying * 100));
}

}  // namespace brivel
