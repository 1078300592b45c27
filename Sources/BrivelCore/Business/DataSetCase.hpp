#pragma once

// The data sets now live in DataSet.hpp; this header keeps the earlier name of the duty list for
// the readers of memory notes and capability proposals until they include DataSet.hpp.
#include "BrivelCore/Business/DataSet.hpp"

namespace brivel {

inline constexpr const auto& dataSetDuties = DataSet::duties;

}  // namespace brivel
