#include "BrivelCore/Publishing/ReleaseRecord.hpp"

namespace brivel {

ReleaseRecord::ReleaseRecord(Outlet outlet, std::string account)
    : outlet(outlet), account(std::move(account)), date(Date::now()) {}

Json toJson(const ReleaseRecord::State& state) { return ReleaseRecord::stateTexts.encode(state); }
void fromJson(const Json& json, ReleaseRecord::State& state) { ReleaseRecord::stateTexts.decode(json, state); }

Json toJson(const ReleaseRecord& release) { return encodeFields(release); }

void fromJson(const Json& json, ReleaseRecord& release) { decodeFields(json, release); }

}  // namespace brivel
