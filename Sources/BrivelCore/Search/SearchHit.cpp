#include "BrivelCore/Search/SearchHit.hpp"

namespace brivel {

Json toJson(const SearchHit& hit) {
    return JsonObjectEncoder()
        .field("id", hit.id)
        .field("source", hit.source)
        .field("title", hit.title)
        .field("text", hit.text)
        .field("date", hit.date)
        .field("link", hit.link)
        .field("conversation", hit.conversation)
        .take();
}

void fromJson(const Json& json, SearchHit& hit) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", hit.id);
    decoder.required("source", hit.source);
    decoder.required("title", hit.title);
    decoder.required("text", hit.text);
    decoder.optional("date", hit.date);
    decoder.optional("link", hit.link);
    decoder.optional("conversation", hit.conversation);
}

}  // namespace brivel
