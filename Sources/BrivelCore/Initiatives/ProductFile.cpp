#include "BrivelCore/Initiatives/ProductFile.hpp"

namespace brivel {

Json toJson(const ProductFile& file) {
    return JsonObjectEncoder()
        .field("id", file.id)
        .field("name", file.name)
        .field("summary", file.summary)
        .field("keys", file.keys)
        .field("initiative", file.initiative)
        .field("localFolders", file.localFolders)
        .take();
}

void fromJson(const Json& json, ProductFile& file) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", file.id);
    decoder.required("name", file.name);
    decoder.required("summary", file.summary);
    decoder.required("keys", file.keys);
    decoder.optional("initiative", file.initiative);
    decoder.optional("localFolders", file.localFolders);
}

}  // namespace brivel
