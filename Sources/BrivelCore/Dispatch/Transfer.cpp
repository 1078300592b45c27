/*
 * Writes a staff-transfer order to JSON and reads it back under the same three keys, so a key
 * renamed in toJson must be renamed in fromJson too.
 */
#include "BrivelCore/Dispatch/Transfer.hpp"

namespace brivel {

Json toJson(const Transfer& transfer) {
    return JsonObjectEncoder()
        .field("id", transfer.id)
        .field("original", transfer.original)
        .field("title", transfer.title)
        .take();
}

void fromJson(const Json& json, Transfer& transfer) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", transfer.id);
    decoder.required("original", transfer.original);
    decoder.required("title", transfer.title);
}

}  // namespace brivel
