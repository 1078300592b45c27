#include "BrivelCore/History/ReadMark.hpp"

namespace brivel {

Json toJson(const ReadMark& mark) { return encodeFields(mark); }

void fromJson(const Json& json, ReadMark& mark) { decodeFields(json, mark); }

}  // namespace brivel
