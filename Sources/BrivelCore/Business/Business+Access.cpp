/*
 * Reads and stores access levels in a nested optional map, keyed by the data set's raw value and
 * then by duty. A stored cell overrides the set's standard level.
 */
#include <algorithm>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {

DataSet::Level Business::level(DataSet set, std::string_view duty) const {
    if (access) {
        const auto inner = access->find(std::string(set.rawValue()));
        if (inner != access->end()) {
            const auto cell = inner->second.find(std::string(duty));
            if (cell != inner->second.end()) return cell->second;
        }
    }
    return set.standard(duty);
}

void Business::setLevel(DataSet::Level level, DataSet set, std::string_view duty) {
    const auto offered = set.levels();
    // A level the set does not offer is dropped silently, before the map is created.
    if (std::find(offered.begin(), offered.end(), level) == offered.end()) return;
    if (!access) access.emplace();
    (*access)[std::string(set.rawValue())][std::string(duty)] = level;
}

}  // namespace brivel
