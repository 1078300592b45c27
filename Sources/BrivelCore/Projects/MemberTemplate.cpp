/*
 * Builds a hiring form from a duty word, taking the job text from the template whose duty matches
 * it exactly.
 */
#include "BrivelCore/Projects/MemberTemplate.hpp"

#include <algorithm>
#include <string>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

EmployeeForm newMember(std::string_view duty) {
    EmployeeForm form(std::nullopt, RoleState());
    // Only the name gets the longer title; the template lookup still uses the duty word.
    form.name = std::string(duty == "产品" ? Role::productManagerTitle : duty);
    const auto found = std::find_if(memberTemplates.begin(), memberTemplates.end(),
                                    [&](const MemberTemplate& entry) { return entry.duty == duty; });
    form.job = std::string(found != memberTemplates.end() ? found->job : duty);
    return form;
}

}  // namespace brivel
