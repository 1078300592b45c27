/*
 * Both dates are reduced to their day's start, so finishing later on the due day is not late.
 */
#include "BrivelCore/Business/Batch.hpp"

namespace brivel {

bool Batch::late(Date now, const Calendar& calendar) const {
    return calendar.startOfDay(finished.value_or(now)) > calendar.startOfDay(due);
}

}  // namespace brivel
