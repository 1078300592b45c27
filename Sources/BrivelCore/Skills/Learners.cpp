#include "BrivelCore/Skills/Learners.hpp"

#include <string>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel {

namespace {

// The duty word is matched as literal text: a duty such as "C++" or "运维(外包)" must name its own
// members, not whatever its characters mean as a pattern.
bool namesDuty(std::string_view text, const std::string& duty) {
    if (text.find("给" + duty) != std::string_view::npos) return true;
    return Regex(Regex::escapedPattern(duty) + "(岗|岗位|成员|同事)").contains(text);
}

}  // namespace

std::vector<Role> learners(std::string_view text, const std::vector<Role>& roster) {
    if (!CapabilityRequest::asked(text)) return {};
    std::vector<Role> named;
    for (const Role& role : roster) {
        if (!role.title.empty() && text.find(role.title) != std::string_view::npos) {
            named.push_back(role);
            continue;
        }
        const std::string shortName = role.shortName();
        if (!shortName.empty() && text.find(shortName) != std::string_view::npos) named.push_back(role);
    }
    if (!named.empty()) return named;
    for (const Role& role : roster) {
        if (namesDuty(text, role.duty())) named.push_back(role);
    }
    return named;
}

}  // namespace brivel
