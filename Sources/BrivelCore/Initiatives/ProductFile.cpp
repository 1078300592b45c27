/*
 * Converts a product file to JSON and back with the shared field helpers.
 */
#include "BrivelCore/Initiatives/ProductFile.hpp"

namespace brivel {

Json toJson(const ProductFile& file) { return encodeFields(file); }

void fromJson(const Json& json, ProductFile& file) { decodeFields(json, file); }

}  // namespace brivel
