#pragma once

#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// The members a request to add, teach or improve a capability names, in roster order: by title
// or short name, else by duty word after 给 or before 岗, 岗位, 成员 or 同事. Empty unless the text
// is such a request (CapabilityRequest::asked), so a hiring message names nobody.
std::vector<Role> learners(std::string_view text, const std::vector<Role>& roster);

}  // namespace brivel
