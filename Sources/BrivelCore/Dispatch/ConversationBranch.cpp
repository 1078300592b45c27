#include "BrivelCore/Dispatch/ConversationBranch.hpp"

namespace brivel {

Json toJson(const ConversationBranch& branch) {
    return JsonObjectEncoder()
        .field("id", branch.id)
        .field("title", branch.title)
        .field("employeeID", branch.employeeID)
        .field("directory", branch.directory)
        .field("choice", branch.choice)
        .take();
}

void fromJson(const Json& json, ConversationBranch& branch) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", branch.id);
    decoder.required("title", branch.title);
    decoder.required("employeeID", branch.employeeID);
    decoder.required("directory", branch.directory);
    decoder.required("choice", branch.choice);
}

}  // namespace brivel
