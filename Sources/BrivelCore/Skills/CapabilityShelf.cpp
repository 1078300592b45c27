/*
 * Joins module and number into a version's id, and holds the ids that replaceable refuses, built
 * on first use.
 */
#include "BrivelCore/Skills/CapabilityShelf.hpp"

namespace brivel {

std::string CapabilityVersion::id() const { return module + "/" + std::to_string(number); }

const std::set<std::string>& CapabilityShelf::fixed() {
    static const std::set<std::string> modules = {"employee-hire", "capability-write", "skill-review", "local-projects"};
    return modules;
}

}  // namespace brivel
