/*
 * Keeps the publishing state of a campaign: which outlets may still be sent to, the staging of new
 * release records, and the JSON form. stage relies on available to refuse an outlet that already
 * has a live release, and appends the new records to the same list that available reads. The two
 * JSON functions must agree on their key names, since one reads what the other writes.
 */
#include "BrivelCore/Publishing/Campaign.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

// An outlet is free when it has no release or only rejected ones. A single release in another
// state blocks it, even beside rejected ones, which guards against posting the same campaign
// twice.
bool Campaign::available(Outlet outlet) const {
    return std::none_of(releases.begin(), releases.end(), [&](const ReleaseRecord& release) {
        return release.outlet == outlet && release.state != ReleaseRecord::State::rejected;
    });
}

std::string Campaign::copy() const { return postText(title, caption); }

// Works all or nothing: the records are collected apart and appended only after every chosen
// outlet has passed, so a throw at the second outlet leaves releases untouched, the first one's
// record included.
std::vector<ReleaseRecord> Campaign::stage(const std::map<Outlet, std::string>& accounts) {
    if (Text::trimmed(title).empty() || accounts.empty()) throw ClientError("请填标题并选平台。");
    std::vector<ReleaseRecord> staged;
    // Walks the outlets in their declared order rather than the map's, so the records come out in
    // that order. Outlets without an entry in accounts were not chosen and are skipped.
    for (const Outlet::Case outlet : Outlet::allCases) {
        const auto entry = accounts.find(outlet);
        if (entry == accounts.end()) continue;
        // Each chosen outlet needs a provider, a non-empty account and no live release; the shared
        // message names the outlet that failed.
        if (!Outlet(outlet).provider() || entry->second.empty() || !available(outlet))
            throw ClientError("请检查 " + std::string(Outlet(outlet).title()) + " 的授权和历史回执，不要重复发送。");
        staged.emplace_back(outlet, entry->second);
    }
    releases.insert(releases.end(), staged.begin(), staged.end());
    return staged;
}

Json toJson(const Campaign& campaign) {
    return JsonObjectEncoder()
        .field("id", campaign.id)
        .field("title", campaign.title)
        .field("caption", campaign.caption)
        .field("script", campaign.script)
        .field("brief", campaign.brief)
        .field("assets", campaign.assets)
        .field("selectedFilm", campaign.selectedFilm)
        .field("sourceIDs", campaign.sourceIDs)
        .field("referenceID", campaign.referenceID)
        .field("studioDuration", campaign.studioDuration)
        .field("portrait", campaign.portrait)
        .field("project", campaign.project)
        .field("releases", campaign.releases)
        .field("channelPlans", campaign.channelPlans)
        .take();
}

// Only id, title, caption, script and releases are required; the remaining keys go through
// optional. A key renamed here must be renamed in toJson as well, or saved campaigns no longer
// read back.
void fromJson(const Json& json, Campaign& campaign) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", campaign.id);
    decoder.required("title", campaign.title);
    decoder.required("caption", campaign.caption);
    decoder.required("script", campaign.script);
    decoder.optional("brief", campaign.brief);
    decoder.optional("assets", campaign.assets);
    decoder.optional("selectedFilm", campaign.selectedFilm);
    decoder.optional("sourceIDs", campaign.sourceIDs);
    decoder.optional("referenceID", campaign.referenceID);
    decoder.optional("studioDuration", campaign.studioDuration);
    decoder.optional("portrait", campaign.portrait);
    decoder.optional("project", campaign.project);
    decoder.required("releases", campaign.releases);
    decoder.optional("channelPlans", campaign.channelPlans);
}

}  // namespace brivel
