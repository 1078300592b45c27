#include "BrivelCore/Skills/CapabilityShelf.hpp"

namespace brivel {

std::string CapabilityVersion::id() const { return module + "/" + std::to_string(number); }

const std::set<std::string>& CapabilityShelf::fixed() {
    static const std::set<std::string> modules = {"employee-hire", "capability-write", "skill-review", "local-projects"};
    return modules;
}

Json toJson(const CapabilityVersion& version) { return encodeFields(version); }

void fromJson(const Json& json, CapabilityVersion& version) { decodeFields(json, version); }

Json toJson(const CapabilityShelf& shelf) { return encodeFields(shelf); }

void fromJson(const Json& json, CapabilityShelf& shelf) { decodeFields(json, shelf); }

}  // namespace brivel
