#include "BrivelCore/Business/Issue.hpp"

namespace brivel {

Json toJson(const Issue::Kind& kind) { return Issue::kindTexts.encode(kind); }

void fromJson(const Json& json, Issue::Kind& kind) { Issue::kindTexts.decode(json, kind); }

Json toJson(const Issue& issue) { return encodeFields(issue); }

void fromJson(const Json& json, Issue& issue) { decodeFields(json, issue); }

}  // namespace brivel
