/*
 * Converts a run to and from JSON through its `fields`.
 */
#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

Json toJson(const Run& run) { return encodeFields(run); }

void fromJson(const Json& json, Run& run) { decodeFields(json, run); }

}  // namespace brivel
