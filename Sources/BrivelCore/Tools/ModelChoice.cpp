#include "BrivelCore/Tools/ModelChoice.hpp"

namespace brivel {

std::string ModelChoice::label() const {
    return std::string(displayName(engine)) + " · " + id.value_or("默认");
}

Json toJson(const ModelChoice& choice) {
    return JsonObjectEncoder().field("engine", choice.engine).field("id", choice.id).take();
}

void fromJson(const Json& json, ModelChoice& choice) {
    const JsonObjectDecoder decoder(json);
    decoder.required("engine", choice.engine);
    decoder.optional("id", choice.id);
}

}  // namespace brivel
