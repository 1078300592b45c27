/*
 * Converts an issue's kind to and from JSON through its text table.
 */
#include "BrivelCore/Business/Issue.hpp"

namespace brivel {

Json toJson(const Issue::Kind& kind) { return Issue::kindTexts.encode(kind); }

void fromJson(const Json& json, Issue::Kind& kind) { Issue::kindTexts.decode(json, kind); }

}  // namespace brivel
