/*
 * Creates conversation branches and converts them to and from JSON. Both directions use the same
 * five keys, so a renamed or added field has to change in `toJson` and `fromJson` together.
 */
#include "BrivelCore/Dispatch/ConversationBranch.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

ConversationBranch ConversationBranch::create(std::string_view title, const Role& role, std::string directory,
                                              ModelChoice choice) {
    // Cleaning comes before the cut, so the 100 characters are counted on the cleaned title. The
    // role is kept as its raw value only.
    return {UUID(), Text::characterPrefix(SessionCatalog::clean(title), 100), role.rawValue, std::move(directory),
            std::move(choice)};
}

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
