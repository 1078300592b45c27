/*
 * Passes the role's duty to RecordRequest, which supplies the paragraph that teaches record
 * blocks.
 */
#include "BrivelCore/Business/Governance.hpp"

#include "BrivelCore/Business/RecordRequest.hpp"

namespace brivel::Governance {

std::optional<std::string> instruction(const Role& role, const Business& business) {
    return RecordRequest::instruction(business, role.duty());
}

}  // namespace brivel::Governance
