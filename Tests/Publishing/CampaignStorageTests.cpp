/*
 * Saves a team archive holding one richly filled campaign and loads it through a second
 * TeamDatabase on the same path, so equality rests on what was stored. The campaign gets its plan,
 * receipt and published release first, and is then put into a Business that already has its
 * initiative.
 */
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"
#include "Publishing/PublishingSupport.hpp"

namespace brivel {
namespace {

using namespace testing;

class CampaignStorageTest : public TeamFileTest {};

TEST_F(CampaignStorageTest, ACampaignStoredInASavedTeamReloadsEqual) {
    Campaign campaign(uuid(1));
    campaign.title = "春季上新";
    campaign.caption = "三款新品\n到店有礼";
    campaign.brief = "面向老客";
    const StudioAsset film = StudioAsset::make(StudioAsset::Kind::film, "成片.mp4", campaign.id);
    campaign.assets = std::vector<StudioAsset>{film};
    campaign.selectedFilm = film.id;
    campaign.portrait = false;
    ChannelPlan plan(Outlet::wechat, campaign);
    plan.route = ChannelPlan::Route::local;
    plan.account = "shop_a";
    // The .75 has an exact binary form, so a store that drops fractions of a second would break
    // the equality.
    plan.planned = Date{789100000.75};
    campaign.putPlan(plan);
    // The plan has to be stored first, and as the campaign has a project, both review ids must be
    // present and equal.
    campaign.stagePlan(plan, uuid(4), uuid(4));
    campaign.stage({{Outlet::douyin, "open_1"}});
    ReleaseRecord& published = campaign.releases.back();
    published.state = ReleaseRecord::State::published;
    published.link = "https://www.douyin.com/video/1";
    published.reach.views = 12;
    published.reach.spent = *Decimal::parse("0.30");
    published.daily = std::map<std::string, StudioDay>{{"2026-01-02", StudioDay{3, 1, 0, 0, *Decimal::parse("0.1"), "首日"}}};

    Initiative initiative("给门店做一个排班小工具", Date{788918400});
    // Must equal the campaign's project, or put would create no post.
    initiative.id = uuid(1);
    Archive archive;
    archive.live = true;
    archive.business = Business();
    archive.business->initiatives = std::vector<Initiative>{initiative};
    archive.business->put(campaign);
    TeamDatabase(path).save(archive, {});

    const Archive reloaded = TeamDatabase(path).load(std::nullopt);
    ASSERT_TRUE(reloaded.business);
    EXPECT_EQ(reloaded.business->campaigns, archive.business->campaigns);
    EXPECT_EQ(reloaded.business->initiatives, archive.business->initiatives);
    const Campaign& back = reloaded.business->campaigns->front();
    EXPECT_EQ(back.releases.back().reach.spent->text(), "0.3");
    EXPECT_EQ(back.channelPlans->front().receiptID, back.releases.front().id);
    EXPECT_EQ(reloaded.business->initiatives->front().posts.at(0).link, "https://www.douyin.com/video/1");
    EXPECT_EQ(back.releases.back().projectPost, reloaded.business->initiatives->front().posts.at(0).id);
}

}  // namespace
}  // namespace brivel
