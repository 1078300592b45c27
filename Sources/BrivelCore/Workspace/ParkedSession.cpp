/*
 * Converts parked sessions to and from JSON, both directions using the `fields` list.
 */
#include "BrivelCore/Workspace/ParkedSession.hpp"

namespace brivel {

Json toJson(const ParkedSession& session) { return encodeFields(session); }

void fromJson(const Json& json, ParkedSession& session) { decodeFields(json, session); }

}  // namespace brivel
