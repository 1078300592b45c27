#include "BrivelCore/Publishing/ReleaseRecord.hpp"

namespace brivel {

ReleaseRecord::ReleaseRecord(Outlet outlet, std::string account)
    : outlet(outlet), account(std::move(account)), date(Date::now()) {}

Json toJson(const ReleaseRecord::State& state) { return ReleaseRecord::stateTexts.encode(state); }
void fromJson(const Json& json, ReleaseRecord::State& state) { ReleaseRecord::stateTexts.decode(json, state); }

Json toJson(const ReleaseRecord& release) {
    return JsonObjectEncoder()
        .field("id", release.id)
        .field("outlet", release.outlet)
        .field("account", release.account)
        .field("date", release.date)
        .field("state", release.state)
        .field("note", release.note)
        .field("link", release.link)
        .field("remoteID", release.remoteID)
        .field("requestID", release.requestID)
        .field("officialDraftID", release.officialDraftID)
        .field("reach", release.reach)
        .field("projectPost", release.projectPost)
        .field("daily", release.daily)
        .field("movie", release.movie)
        .take();
}

void fromJson(const Json& json, ReleaseRecord& release) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", release.id);
    decoder.required("outlet", release.outlet);
    decoder.required("account", release.account);
    decoder.required("date", release.date);
    decoder.required("state", release.state);
    decoder.required("note", release.note);
    decoder.required("link", release.link);
    decoder.required("remoteID", release.remoteID);
    decoder.required("requestID", release.requestID);
    decoder.optional("officialDraftID", release.officialDraftID);
    decoder.required("reach", release.reach);
    decoder.optional("projectPost", release.projectPost);
    decoder.optional("daily", release.daily);
    decoder.optional("movie", release.movie);
}

}  // namespace brivel
