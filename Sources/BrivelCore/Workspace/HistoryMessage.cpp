/*
 * Turns a history message into the JSON object its declaration describes.
 */
#include "BrivelCore/Workspace/HistoryMessage.hpp"

namespace brivel {

Json toJson(const HistoryMessage& message) {
    return JsonObject{{"id", message.id}, {"user", message.user}, {"text", message.text}};
}

}  // namespace brivel
