#include "BrivelCore/Tools/ModelChoice.hpp"

namespace brivel {

std::string ModelChoice::label() const {
    return std::string(displayName(engine)) + " · " + id.value_or("默认");
}

Json toJson(const ModelChoice& choice) { return encodeFields(choice); }

void fromJson(const Json& json, ModelChoice& choice) { decodeFields(json, choice); }

}  // namespace brivel
