#include "BrivelCore/Dispatch/BranchHistory.hpp"

namespace brivel {

Json toJson(const BranchHistory::Exchange& exchange) {
    return JsonObjectEncoder()
        .field("user", exchange.user)
        .field("reply", exchange.reply)
        .field("start", exchange.start)
        .take();
}

void fromJson(const Json& json, BranchHistory::Exchange& exchange) {
    const JsonObjectDecoder decoder(json);
    decoder.required("user", exchange.user);
    decoder.required("reply", exchange.reply);
    decoder.optional("start", exchange.start);
}

Json toJson(const BranchHistory& history) {
    return JsonObjectEncoder()
        .field("exchanges", history.exchanges)
        .field("clipped", history.clipped)
        .field("archive", history.archive)
        .take();
}

void fromJson(const Json& json, BranchHistory& history) {
    const JsonObjectDecoder decoder(json);
    decoder.required("exchanges", history.exchanges);
    decoder.required("clipped", history.clipped);
    decoder.optional("archive", history.archive);
}

}  // namespace brivel
