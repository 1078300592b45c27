#include "BrivelCore/Skills/Learners.hpp"

#include <string>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Skills/CapabilityRequest.hpp"

namespace brivel {

namespace {

// The duty word goes into the pattern as it is, so a duty holding pattern characters keeps their
// meaning; one that does not compile names nobody.
bool namesDuty(std::string_view text, const std::string& duty) {
    if (text.find("给" + duty) != std::string_view::npos) return true;
    try {
        return Regex(duty + "(岗|岗位|成员|同事)").contains(text);
    } catch (const RegexError&) {
        return false;  // an uncompilable duty pattern matches nothing
    }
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
