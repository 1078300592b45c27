/*
 * Offers the skill-review capability to an HR order that asks for it, unless the order transfers
 * or its context is a capability question.
 */
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::optional<Capability> Workspace::reviewMethod(const Assignment& order) const {
    if (order.role.duty() != "HR" || order.transfers) return std::nullopt;
    if (order.context && CapabilityRequest::fromQuestion(*order.context)) return std::nullopt;
    // The match runs on the instruction without whitespace, so "a b" is tested as "ab".
    std::string compact;
    for (const char32_t c : Text::codePoints(order.instruction)) {
        if (!Text::isWhitespaceOrLineBreak(c)) compact += Text::utf8(c);
    }
    for (const auto& capability : capabilities) {
        if (capability.id == "skill-review" && capability.wanted(compact)) return capability;
    }
    return std::nullopt;
}

}  // namespace brivel
