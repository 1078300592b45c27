/*
 * Reads and writes notices as JSON through the one field list in RoutineNotice::fields.
 */
#include "BrivelCore/Business/RoutineNotice.hpp"

namespace brivel {

Json toJson(const RoutineNotice& notice) { return encodeFields(notice); }

void fromJson(const Json& json, RoutineNotice& notice) { decodeFields(json, notice); }

}  // namespace brivel
