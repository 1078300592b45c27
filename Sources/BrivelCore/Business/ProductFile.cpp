/*
 * Decodes the stored records one by one and pairs each that reads with its position.
 */
#include "BrivelCore/Business/ProductFile.hpp"

#include "BrivelCore/Foundation/DecodingError.hpp"

namespace brivel {

std::vector<StoredProductFile> readableProductFiles(const std::optional<std::vector<Json>>& stored) {
    std::vector<StoredProductFile> result;
    if (!stored) return result;
    for (std::size_t index = 0; index < stored->size(); ++index) {
        // Made anew each round, so members filled before a failed decoding cannot reach the next
        // file.
        ProductFile file;
        try {
            fromJson((*stored)[index], file);
        } catch (const DecodingError&) {
            continue;  // passed over, and kept in the stored list unchanged
        }
        // The index counts skipped records too: if the second of three fails, the results carry 0
        // and 2.
        result.push_back({index, std::move(file)});
    }
    return result;
}

}  // namespace brivel
