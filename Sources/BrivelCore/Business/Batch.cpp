#include "BrivelCore/Business/Batch.hpp"

namespace brivel {

bool Batch::late(Date now, const Calendar& calendar) const {
    return calendar.startOfDay(finished.value_or(now)) > calendar.startOfDay(due);
}

Json toJson(const Batch& batch) { return encodeFields(batch); }

void fromJson(const Json& json, Batch& batch) { decodeFields(json, batch); }

}  // namespace brivel
