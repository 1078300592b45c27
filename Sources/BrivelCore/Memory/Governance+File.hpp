#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Role.hpp"

// What a member registers from its replies (Business/Governance.hpp holds what it may see): the
// reply is taken apart by the memory notes.
namespace brivel::Governance {

// Files the record blocks and knowledge proposals of a member's finished reply: customers into
// `customers`, feedback and suggested knowledge into `business`, each entry only where the
// member's duty may register. Returns the one-line summary for the user, absent when there is
// nothing to report. Never throws.
std::optional<std::string> file(std::string_view reply, const Role& role, std::vector<Customer>& customers,
                                Business& business, Date now = Date::now());

}  // namespace brivel::Governance
