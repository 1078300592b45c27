/*
 * Writes and reads ResultFeedback as Json through the generic encodeFields and decodeFields.
 */
#include "BrivelCore/Routines/ResultFeedback.hpp"

namespace brivel {

Json toJson(const ResultFeedback& feedback) { return encodeFields(feedback); }

void fromJson(const Json& json, ResultFeedback& feedback) { decodeFields(json, feedback); }

}  // namespace brivel
