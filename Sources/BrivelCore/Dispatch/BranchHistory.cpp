/*
 * Carries a branch history and its exchanges to and from JSON; the history's coding relies on that
 * of its exchanges.
 */
#include "BrivelCore/Dispatch/BranchHistory.hpp"

namespace brivel {

Json toJson(const BranchHistory::Exchange& exchange) { return encodeFields(exchange); }

void fromJson(const Json& json, BranchHistory::Exchange& exchange) { decodeFields(json, exchange); }

Json toJson(const BranchHistory& history) { return encodeFields(history); }

void fromJson(const Json& json, BranchHistory& history) { decodeFields(json, history); }

}  // namespace brivel
