/*
 * Sets three members of a new release; the others keep their defaults.
 */
#include "BrivelCore/Business/ReleaseRecord.hpp"

namespace brivel {

ReleaseRecord::ReleaseRecord(Outlet outlet, std::string account)
    : outlet(outlet), account(std::move(account)), date(Date::now()) {}

}  // namespace brivel
