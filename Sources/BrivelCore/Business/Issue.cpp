#include "BrivelCore/Business/Issue.hpp"

namespace brivel {

Json toJson(const Issue::Kind& kind) { return Issue::kindTexts.encode(kind); }

void fromJson(const Json& json, Issue::Kind& kind) { Issue::kindTexts.decode(json, kind); }

Json toJson(const Issue& issue) {
    return JsonObjectEncoder()
        .field("id", issue.id)
        .field("created", issue.created)
        .field("text", issue.text)
        .field("customer", issue.customer)
        .field("product", issue.product)
        .field("kind", issue.kind)
        .field("reply", issue.reply)
        .field("closed", issue.closed)
        .take();
}

void fromJson(const Json& json, Issue& issue) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", issue.id);
    decoder.required("created", issue.created);
    decoder.required("text", issue.text);
    decoder.required("customer", issue.customer);
    decoder.optional("product", issue.product);
    decoder.required("kind", issue.kind);
    decoder.required("reply", issue.reply);
    decoder.optional("closed", issue.closed);
}

}  // namespace brivel
