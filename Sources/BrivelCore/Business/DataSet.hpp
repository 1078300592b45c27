#pragma once

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The business data sets whose access is decided per duty. The stored overrides
// (`Business::access`) need the levels; the data sets themselves come with the access rules.
struct DataSet {
    // What a duty may do with a data set; the texts are the stored form.
    enum class Level { none, read, write };
    static constexpr RawValues<Level, 3> levelTexts{"Level",
                                                {{Level::none, "不可看"}, {Level::read, "可看"}, {Level::write, "可登记"}}};
};

Json toJson(const DataSet::Level& level);
void fromJson(const Json& json, DataSet::Level& level);

}  // namespace brivel
