/*
 * Stamps a new release with the current time and converts its state to and from JSON through the
 * one table stateTexts.
 */
#include "BrivelCore/Publishing/ReleaseRecord.hpp"

namespace brivel {

ReleaseRecord::ReleaseRecord(Outlet outlet, std::string account)
    : outlet(outlet), account(std::move(account)), date(Date::now()) {}

Json toJson(const ReleaseRecord::State& state) { return ReleaseRecord::stateTexts.encode(state); }
void fromJson(const Json& json, ReleaseRecord::State& state) { ReleaseRecord::stateTexts.decode(json, state); }

}  // namespace brivel
