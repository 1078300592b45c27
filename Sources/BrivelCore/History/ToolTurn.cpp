/*
 * Converts a tool turn to and from JSON through the shared field helpers.
 */
#include "BrivelCore/History/ToolTurn.hpp"

namespace brivel {

Json toJson(const ToolTurn& turn) { return encodeFields(turn); }

void fromJson(const Json& json, ToolTurn& turn) { decodeFields(json, turn); }

}  // namespace brivel
