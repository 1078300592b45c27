#include "BrivelCore/Business/RoutineNotice.hpp"

namespace brivel {

Json toJson(const RoutineNotice& notice) {
    return JsonObjectEncoder()
        .field("id", notice.id)
        .field("routine", notice.routine)
        .field("title", notice.title)
        .field("created", notice.created)
        .field("problem", notice.problem)
        .field("tries", notice.tries)
        .field("handled", notice.handled)
        .take();
}

void fromJson(const Json& json, RoutineNotice& notice) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", notice.id);
    decoder.required("routine", notice.routine);
    decoder.required("title", notice.title);
    decoder.required("created", notice.created);
    decoder.required("problem", notice.problem);
    decoder.required("tries", notice.tries);
    decoder.required("handled", notice.handled);
}

}  // namespace brivel
