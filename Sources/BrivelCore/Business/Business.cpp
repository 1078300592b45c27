#include "BrivelCore/Business/Business.hpp"

#include <algorithm>

namespace brivel {

Json toJson(const Business& business) {
    Json json = encodeFields(business);
    // After the known keys, so that a known key is never written twice.
    JsonObject& object = json.objectValue();
    for (const auto& [key, value] : business.unknownKeys)
        if (!object.contains(key)) object.append(key, value);
    return json;
}

void fromJson(const Json& json, Business& business) {
    decodeFields(json, business);
    const std::vector<std::string_view> known = fieldKeys(business);
    business.unknownKeys = JsonObject();
    for (const auto& [key, value] : json.objectValue())
        if (std::find(known.begin(), known.end(), key) == known.end()) business.unknownKeys.append(key, value);
}

}  // namespace brivel
