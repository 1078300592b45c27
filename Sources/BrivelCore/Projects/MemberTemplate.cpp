#include "BrivelCore/Projects/MemberTemplate.hpp"

#include <algorithm>
#include <string>

namespace brivel {

EmployeeForm newMember(std::string_view duty) {
    EmployeeForm form(std::nullopt, RoleState());
    form.name = duty == "产品" ? "产品经理" : std::string(duty);
    const auto found = std::find_if(memberTemplates.begin(), memberTemplates.end(),
                                    [&](const MemberTemplate& entry) { return entry.duty == duty; });
    form.job = std::string(found != memberTemplates.end() ? found->job : duty);
    return form;
}

}  // namespace brivel
