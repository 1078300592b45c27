/*
 * Gives RoutineOccurrence its Json form, leaving both directions to encodeFields and decodeFields.
 */
#include "BrivelCore/Routines/RoutineOccurrence.hpp"

namespace brivel {

Json toJson(const RoutineOccurrence& occurrence) { return encodeFields(occurrence); }

void fromJson(const Json& json, RoutineOccurrence& occurrence) { decodeFields(json, occurrence); }

}  // namespace brivel
