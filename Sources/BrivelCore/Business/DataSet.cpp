#include "BrivelCore/Business/DataSet.hpp"

namespace brivel {

Json toJson(const DataSet::Level& level) { return DataSet::levelTexts.encode(level); }

void fromJson(const Json& json, DataSet::Level& level) { DataSet::levelTexts.decode(json, level); }

}  // namespace brivel
