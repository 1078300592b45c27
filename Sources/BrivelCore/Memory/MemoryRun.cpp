/*
 * Converts a MemoryRun to and from JSON through encodeFields and decodeFields.
 */
#include "BrivelCore/Memory/MemoryRun.hpp"

namespace brivel {

Json toJson(const MemoryRun& run) { return encodeFields(run); }

void fromJson(const Json& json, MemoryRun& run) { decodeFields(json, run); }

}  // namespace brivel
