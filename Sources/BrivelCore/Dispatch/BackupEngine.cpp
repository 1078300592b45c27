/*
 * Carries a BackupEngine to and from JSON through the shared field coders.
 */
#include "BrivelCore/Dispatch/BackupEngine.hpp"

namespace brivel {

Json toJson(const BackupEngine& backup) { return encodeFields(backup); }

void fromJson(const Json& json, BackupEngine& backup) { decodeFields(json, backup); }

}  // namespace brivel
