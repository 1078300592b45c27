#include "BrivelCore/Business/Batch.hpp"

namespace brivel {

bool Batch::late(Date now, const Calendar& calendar) const {
    return calendar.startOfDay(finished.value_or(now)) > calendar.startOfDay(due);
}

Json toJson(const Batch& batch) {
    return JsonObjectEncoder()
        .field("id", batch.id)
        .field("product", batch.product)
        .field("name", batch.name)
        .field("planned", batch.planned)
        .field("made", batch.made)
        .field("good", batch.good)
        .field("due", batch.due)
        .field("finished", batch.finished)
        .take();
}

void fromJson(const Json& json, Batch& batch) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", batch.id);
    decoder.optional("product", batch.product);
    decoder.required("name", batch.name);
    decoder.optional("planned", batch.planned);
    decoder.optional("made", batch.made);
    decoder.optional("good", batch.good);
    decoder.required("due", batch.due);
    decoder.optional("finished", batch.finished);
}

}  // namespace brivel
