#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Operations.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// What a member may see of the company's records and register from its replies, decided by its
// duty (Business::level); the filing of a reply's records is in Memory/Governance+File.hpp.
namespace Governance {

// The record-block paragraph for the member's prompt; absent when its duty registers nothing.
std::optional<std::string> instruction(const Role& role, const Business& business);

// The business block of a member's task prompt: approved company knowledge, then each data set
// the duty may read as a count line and a compact JSON list of at most 12 rows, then the sentence
// that tells the member to ask rather than guess. With `relevantOnly` a data set is shown only
// when the task touches it; then the text may be empty. Due follow-ups are judged at `now`, and
// every day is printed in `calendar`.
std::string background(const Role& role, std::string_view task, const Business& business,
                       const std::vector<Customer>& customers, const OperatingMonth& month, bool relevantOnly,
                       Date now = Date::now(), const Calendar& calendar = Calendar::current());

}  // namespace Governance

}  // namespace brivel
