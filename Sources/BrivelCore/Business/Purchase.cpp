/*
 * Judges punctuality by comparing starts of days, so the time of day never counts.
 */
#include "BrivelCore/Business/Purchase.hpp"

namespace brivel {

std::optional<bool> Purchase::onTime(Date now, const Calendar& calendar) const {
    const Date dueDay = calendar.startOfDay(due);
    // Once there is an arrival, `now` no longer matters.
    if (arrived) return calendar.startOfDay(*arrived) <= dueDay;
    if (calendar.startOfDay(now) > dueDay) return false;
    return std::nullopt;
}

}  // namespace brivel
