/*
 * Converts a hit to and from JSON through shared field helpers.
 */
#include "BrivelCore/Search/SearchHit.hpp"

namespace brivel {

Json toJson(const SearchHit& hit) { return encodeFields(hit); }

void fromJson(const Json& json, SearchHit& hit) { decodeFields(json, hit); }

}  // namespace brivel
