/*
 * Stores channel plans in a campaign and turns a stored plan into a release. A plan has to be put
 * before it can be staged, and staging links the two by writing the release's id into the stored
 * plan, which the receipt lookup later follows. Both changing methods make all their checks before
 * touching the campaign, so a ClientError leaves it as it was.
 */
#include <algorithm>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

void Campaign::putPlan(const ChannelPlan& plan) {
    if (!available(plan.outlet) || !plan.outlet.studioChannel()) throw ClientError("该平台已有回执，请先核实。");
    // Works on a copy that replaces the stored list only at the end.
    std::vector<ChannelPlan> plans = channelPlans.value_or(std::vector<ChannelPlan>());
    const auto any = [&](auto test) { return std::any_of(plans.begin(), plans.end(), test); };
    // An id stays bound to its outlet. With the next check, which refuses a second id for the same
    // outlet, this keeps one plan per outlet.
    if (any([&](const ChannelPlan& stored) { return stored.id == plan.id && stored.outlet != plan.outlet; }))
        throw ClientError("请新建其他渠道的计划。");
    if (any([&](const ChannelPlan& stored) { return stored.outlet == plan.outlet && stored.id != plan.id; }))
        throw ClientError("这份作品已有同平台计划，请编辑已有计划。");
    std::erase_if(plans, [&](const ChannelPlan& stored) { return stored.id == plan.id; });
    plans.push_back(plan);
    channelPlans = std::move(plans);
}

ReleaseRecord Campaign::stagePlan(const ChannelPlan& plan, const std::optional<UUID>& approvedReview,
                                  const std::optional<UUID>& confirmedReview) {
    // The whole plan is compared, receiptID included. Staging changes that field, so a copy taken
    // beforehand no longer matches afterwards.
    const bool stored = channelPlans && std::find(channelPlans->begin(), channelPlans->end(), plan) != channelPlans->end();
    if (!stored || !available(plan.outlet)) throw ClientError("计划已变化或已有回执，请重新核对。");
    plan.validate();
    // For a campaign with a project, the plan must also still carry the campaign's current title,
    // caption and film; a plan edited on its own is refused. Without a project the reviews are
    // ignored.
    if (project && (!approvedReview || !confirmedReview || *approvedReview != *confirmedReview ||
                    plan.title != title || plan.body != caption || plan.filmID != selectedFilm))
        throw ClientError("项目审核或材料已变化，请重新核对。");
    if (plan.outlet == Outlet::wechat) {
        // The presence test comes first because two absent ids would compare equal.
        const bool film = plan.filmID && plan.filmID == selectedFilm && assets &&
                          std::any_of(assets->begin(), assets->end(), [&](const StudioAsset& asset) {
                              return asset.id == *plan.filmID && asset.kind == StudioAsset::Kind::film;
                          });
        if (!film) throw ClientError("成片已变化，请重新编辑计划。");
    }

    // The local route with account "shop1" gives "Social Auto Upload · shop1"; an empty account
    // leaves the route label alone.
    std::string account(ChannelPlan::routeTexts.rawValue(plan.route));
    if (!plan.account.empty()) account += " · " + plan.account;
    ReleaseRecord release(plan.outlet, std::move(account));
    release.note = "待核对 · " + std::string(plan.action()) + " · " + plan.title;
    if (plan.outlet == Outlet::wechat) release.movie = plan.filmID;
    releases.push_back(release);
    // The search goes by id and must succeed, since the equality check above already found this
    // plan in the list.
    const auto first = std::find_if(channelPlans->begin(), channelPlans->end(),
                                    [&](const ChannelPlan& candidate) { return candidate.id == plan.id; });
    first->receiptID = release.id;
    return release;
}

std::optional<ReleaseRecord> Campaign::receipt(const ChannelPlan& plan) const {
    if (!plan.receiptID) return std::nullopt;
    const auto found = std::find_if(releases.begin(), releases.end(),
                                    [&](const ReleaseRecord& release) { return release.id == *plan.receiptID; });
    if (found == releases.end()) return std::nullopt;
    return *found;
}

}  // namespace brivel
