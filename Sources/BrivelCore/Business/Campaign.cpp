/*
 * Decides whether an outlet is free for a new release and stages releases for several outlets at
 * once. Staging is all or nothing: the new releases are collected in a separate list and join the
 * campaign's own list only after every requested outlet has passed.
 */
#include "BrivelCore/Business/Campaign.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

bool Campaign::available(Outlet outlet) const {
    return std::none_of(releases.begin(), releases.end(), [&](const ReleaseRecord& release) {
        return release.outlet == outlet && release.state != ReleaseRecord::State::rejected;
    });
}

std::string Campaign::copy() const { return postText(title, caption); }

std::vector<ReleaseRecord> Campaign::stage(const std::map<Outlet, std::string>& accounts) {
    if (Text::trimmed(title).empty() || accounts.empty()) throw ClientError("请填标题并选平台。");
    std::vector<ReleaseRecord> staged;
    // Walking the outlets, not the map, fixes both the order of the releases and which failing
    // outlet is named.
    for (const Outlet::Case outlet : Outlet::allCases) {
        const auto entry = accounts.find(outlet);
        if (entry == accounts.end()) continue;
        if (!Outlet(outlet).provider() || entry->second.empty() || !available(outlet))
            throw ClientError("请检查 " + std::string(Outlet(outlet).title()) + " 的授权和历史回执，不要重复发送。");
        staged.emplace_back(outlet, entry->second);
    }
    releases.insert(releases.end(), staged.begin(), staged.end());
    return staged;
}

}  // namespace brivel
