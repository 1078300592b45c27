#include "BrivelCore/History/ToolTurn.hpp"

namespace brivel {

Json toJson(const ToolTurn& turn) {
    return JsonObjectEncoder()
        .field("engine", turn.engine)
        .field("session", turn.session)
        .field("user", turn.user)
        .field("reply", turn.reply)
        .field("date", turn.date)
        .take();
}

void fromJson(const Json& json, ToolTurn& turn) {
    const JsonObjectDecoder decoder(json);
    decoder.required("engine", turn.engine);
    decoder.required("session", turn.session);
    decoder.required("user", turn.user);
    decoder.required("reply", turn.reply);
    decoder.required("date", turn.date);
}

}  // namespace brivel
