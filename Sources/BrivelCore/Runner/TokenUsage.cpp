/*
 * Converts a run's token counts to and from a JSON object; reading insists on input and output but
 * accepts a missing cached count.
 */
#include "BrivelCore/Runner/TokenUsage.hpp"

namespace brivel {

Json toJson(const TokenUsage& usage) {
    return JsonObjectEncoder().field("input", usage.input).field("cached", usage.cached).field("output", usage.output).take();
}

void fromJson(const Json& json, TokenUsage& usage) {
    const JsonObjectDecoder decoder(json);
    decoder.required("input", usage.input);
    decoder.optional("cached", usage.cached);
    decoder.required("output", usage.output);
}

}  // namespace brivel
