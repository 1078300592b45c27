#include "BrivelCore/Initiatives/ProductFile.hpp"

#include "BrivelCore/Foundation/DecodingError.hpp"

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

std::vector<StoredProductFile> readableProductFiles(const std::optional<std::vector<Json>>& stored) {
    std::vector<StoredProductFile> result;
    if (!stored) return result;
    for (std::size_t index = 0; index < stored->size(); ++index) {
        ProductFile file;
        try {
            fromJson((*stored)[index], file);
        } catch (const DecodingError&) {
            continue;  // passed over, and kept in the stored list unchanged
        }
        result.push_back({index, std::move(file)});
    }
    return result;
}

}  // namespace brivel
