/*
 * Builds a bounded excerpt of a conversation by walking its turns from the newest back to the
 * checkpoint, the byte budget or the end of the list. Completed turns go through
 * HistoryPage::make, and their messages come out oldest first. The result also notes the newest
 * turn taken.
 */
#include "BrivelCore/Workspace/OriginHistory.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/CodexHistory.hpp"

namespace brivel {

std::optional<OriginHistory> OriginHistory::make(const std::vector<JsonObject>& newestFirst,
                                                 const std::optional<std::string>& checkpoint, bool reachedStart) {
    OriginHistory history;
    history.complete = reachedStart;
    bool tookTurn = false;
    std::size_t total = 0;
    for (const JsonObject& turn : newestFirst) {
        const Json* id = turn.find("id");
        if (id == nullptr || !id->isString()) continue;
        // Tested before the status, so the checkpoint ends the walk even if that turn is not
        // completed.
        if (checkpoint && id->stringValue() == *checkpoint) {
            history.complete = true;
            break;
        }
        const Json* status = turn.find("status");
        if (status == nullptr || *status != Json("completed")) continue;
        std::vector<HistoryMessage> messages =
            HistoryPage::make(JsonObject{{"data", Json::Array{Json(turn)}}}, true).messages;
        // Masked as they were read (HistoryPage::make).
        std::size_t size = 0;
        for (const HistoryMessage& message : messages) size += message.text.size();
        // The first turn with messages is taken whatever its size; later ones must fit whole,
        // counted before the cut to characterLimit.
        if (!history.messages.empty() && total + size > byteBudget) {
            history.complete = false;
            break;
        }
        total += size;
        if (!tookTurn) history.through = id->stringValue();
        tookTurn = true;
        for (HistoryMessage& message : messages) {
            message.text = Text::truncated(message.text, characterLimit, Text::excerptMark);
        }
        // Inserting at the front turns the order round: turns C, B, A end up as A, B, C.
        history.messages.insert(history.messages.begin(), std::make_move_iterator(messages.begin()),
                                std::make_move_iterator(messages.end()));
    }
    if (history.messages.empty()) return std::nullopt;
    return history;
}

}  // namespace brivel
