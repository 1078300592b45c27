#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

// One approved text of one capability module; never changed once made.
struct CapabilityVersion {
    std::string module;  // a loaded module's id, or "own-" and a lower-case UUID
    std::int64_t number = 1;  // 1, 2, 3, ... within the module, in the order of approval
    std::string text;    // the approval question of the approved request
    std::optional<std::string> authorID;  // absent for a request adopted without a decision
    Date created;

    // "demand-research/3".
    std::string id() const;

    bool operator==(const CapabilityVersion&) const = default;
};

// Every approved capability text as numbered versions per module, and the version in force for
// each module that has one. Versions are only ever added.
struct CapabilityShelf {
    std::vector<CapabilityVersion> versions;    // in the order of adding
    std::map<std::string, std::int64_t> active;  // module id → version number

    // The built-in modules that no approved text may replace.
    static const std::set<std::string>& fixed();

    bool operator==(const CapabilityShelf&) const = default;
};

Json toJson(const CapabilityVersion& version);
void fromJson(const Json& json, CapabilityVersion& version);
// Both "versions" and "active" are required.
Json toJson(const CapabilityShelf& shelf);
void fromJson(const Json& json, CapabilityShelf& shelf);

}  // namespace brivel
