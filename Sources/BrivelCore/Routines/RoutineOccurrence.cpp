#include "BrivelCore/Routines/RoutineOccurrence.hpp"

namespace brivel {

Json toJson(const RoutineOccurrence& occurrence) {
    return JsonObjectEncoder().field("id", occurrence.id).field("day", occurrence.day).take();
}

void fromJson(const Json& json, RoutineOccurrence& occurrence) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", occurrence.id);
    decoder.required("day", occurrence.day);
}

}  // namespace brivel
