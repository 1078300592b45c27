/*
 * Exercises the rules around a campaign's releases: when an outlet can be staged, how
 * Business::put orders stored campaigns and mirrors published releases into an initiative's posts,
 * and how CampaignFigures adds up reach and customers. Refused staging is checked by comparing the
 * whole campaign before and after. The mirroring tests share a fixture whose initiatives exist
 * before the campaign is put, because the posts are made during put. The figures are built
 * straight from lists of campaigns and customers, without a Business.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Publishing/CampaignFigures.hpp"
#include "Publishing/PublishingSupport.hpp"

namespace brivel {
namespace {

using namespace testing;
using State = ReleaseRecord::State;

// Dereferences the parse result unchecked, so pass only text that parses as a decimal.
Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

TEST(CampaignRules, ANewCampaignHasItsProjectAndEveryDefault) {
    const Campaign campaign(uuid(7));
    EXPECT_EQ(campaign.project, uuid(7));
    // The id is copied over because each construction yields a different one; after that,
    // whole-value equality shows that the constructor changed nothing but the project.
    Campaign expected;
    expected.id = campaign.id;
    expected.project = uuid(7);
    EXPECT_EQ(campaign, expected);
    EXPECT_NE(Campaign().id, Campaign().id);
}

// Availability is judged per outlet and by release state: one rejected release leaves douyin free,
// a checking one beside it takes the outlet, and kuaishou is unaffected.
TEST(CampaignRules, AnOutletIsFreeWhileItHasOnlyRejectedReleases) {
    Campaign campaign;
    EXPECT_TRUE(campaign.available(Outlet::douyin));
    campaign.releases.push_back(release(Outlet::douyin, State::rejected));
    EXPECT_TRUE(campaign.available(Outlet::douyin));
    campaign.releases.push_back(release(Outlet::douyin, State::checking));
    EXPECT_FALSE(campaign.available(Outlet::douyin));
    EXPECT_TRUE(campaign.available(Outlet::kuaishou));
}

TEST(CampaignRules, CopyJoinsTheNonEmptyTitleAndCaption) {
    Campaign campaign;
    EXPECT_EQ(campaign.copy(), "");
    campaign.caption = "正文";
    EXPECT_EQ(campaign.copy(), "正文");
    campaign.title = "标题";
    EXPECT_EQ(campaign.copy(), "标题\n正文");
    // Only emptiness counts, not blankness: two spaces are still a title, so the newline is added
    // and the spaces are kept.
    campaign.title = "  ";
    EXPECT_EQ(campaign.copy(), "  \n正文");
    campaign.caption = "";
    EXPECT_EQ(campaign.copy(), "  ");
}

TEST(CampaignRules, StagingRefusesAllOrNothingNamingTheFirstOutletInTableOrder) {
    Campaign campaign;
    // Whitespace alone does not pass as a title here, unlike in copy(), where it counts as text.
    // An account is supplied so that only the title can be the cause.
    campaign.title = " \n\t";
    EXPECT_EQ(clientError([&] { campaign.stage({{Outlet::douyin, "a"}}); }), "请填标题并选平台。");
    campaign.title = "春季";
    EXPECT_EQ(clientError([&] { campaign.stage({}); }), "请填标题并选平台。");

    // The submitted release occupies youtube, while the rejected one leaves tiktok free.
    campaign.releases.push_back(release(Outlet::youtube, State::submitted));
    campaign.releases.push_back(release(Outlet::tiktok, State::rejected));
    const Campaign before = campaign;
    // In the first row douyin alone could be staged, but the occupied youtube makes the whole call
    // fail and is the one named. Rednote and officialAccount are refused although the campaign has
    // no release for either, and officialAccount is named ahead of the stageable douyin.
    const std::pair<std::map<Outlet, std::string>, std::string> refused[] = {
        {{{Outlet::douyin, "a"}, {Outlet::youtube, "b"}}, "请检查 YouTube 的授权和历史回执，不要重复发送。"},
        {{{Outlet::rednote, "a"}}, "请检查 小红书 的授权和历史回执，不要重复发送。"},
        {{{Outlet::officialAccount, "a"}, {Outlet::douyin, "b"}}, "请检查 微信公众号 的授权和历史回执，不要重复发送。"},
        {{{Outlet::threads, "a"}, {Outlet::kuaishou, ""}}, "请检查 快手 的授权和历史回执，不要重复发送。"},
        {{{Outlet::bilibili, "a"}, {Outlet::wechat, "a"}}, "请检查 哔哩哔哩 的授权和历史回执，不要重复发送。"},
    };
    for (const auto& [accounts, message] : refused) {
        // Before C++20 a lambda could not capture a structured binding by a plain [&], hence the
        // init capture that rebinds the name.
        EXPECT_EQ(clientError([&, &accounts = accounts] { campaign.stage(accounts); }), message);
        // The same campaign serves every row, so a release left behind by one refusal would also
        // distort the rows after it.
        EXPECT_EQ(campaign, before) << message;
    }
}

TEST(CampaignRules, StagingAppendsOneCheckingReleasePerOutletInTableOrder) {
    Campaign campaign;
    campaign.title = "春季";
    campaign.releases.push_back(release(Outlet::tiktok, State::rejected));  // a rejected release frees its outlet
    // The accounts are written in a different order from the expected result, which is douyin,
    // kuaishou, tiktok.
    const std::vector<ReleaseRecord> staged =
        campaign.stage({{Outlet::kuaishou, " 快手号 "}, {Outlet::tiktok, "acme"}, {Outlet::douyin, "open_1"}});
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[0].outlet, Outlet::douyin);
    EXPECT_EQ(staged[1].outlet, Outlet::kuaishou);
    EXPECT_EQ(staged[1].account, " 快手号 ");  // not trimmed
    EXPECT_EQ(staged[2].outlet, Outlet::tiktok);
    for (const ReleaseRecord& release : staged) EXPECT_EQ(release.state, State::checking);
    ASSERT_EQ(campaign.releases.size(), 4u);
    // Skips the rejected tiktok release that was there first: staging appends after existing
    // releases, and what it returns equals what it stored.
    EXPECT_EQ(std::vector<ReleaseRecord>(campaign.releases.begin() + 1, campaign.releases.end()), staged);
    EXPECT_FALSE(campaign.available(Outlet::douyin));
    EXPECT_FALSE(campaign.available(Outlet::kuaishou));
    // The checking release made above now blocks its own outlet, so repeating the same request
    // cannot stage douyin twice.
    EXPECT_EQ(clientError([&] { campaign.stage({{Outlet::douyin, "open_1"}}); }),
              "请检查 抖音 的授权和历史回执，不要重复发送。");
}

// Without a project the campaign belongs to no initiative, so putting it into a Business mirrors
// nothing.
Campaign titled(std::string title, std::optional<UUID> project = std::nullopt) {
    Campaign campaign(project);
    campaign.title = std::move(title);
    return campaign;
}

// Reads the optional list unchecked, so at least one campaign must have been put before this is
// called.
std::vector<std::string> titles(const Business& business) {
    std::vector<std::string> result;
    for (const Campaign& campaign : *business.campaigns) result.push_back(campaign.title);
    return result;
}

TEST(CampaignPut, KeepsTheListNewestFirstAndTheGivenCampaignWhole) {
    Business business;
    const Campaign a = titled("a");
    business.put(a);
    ASSERT_TRUE(business.campaigns);
    business.put(titled("b"));
    business.put(titled("c"));
    EXPECT_EQ(titles(business), (std::vector<std::string>{"c", "b", "a"}));

    // A copy keeps its id, so put treats it as a new version: the old entry goes and the edited
    // one moves to the front, turning c, b, a into b2, c, a.
    Campaign b = business.campaigns->at(1);
    b.title = "b2";
    business.put(b);
    EXPECT_EQ(titles(business), (std::vector<std::string>{"b2", "c", "a"}));

    // Two stored versions with one id are both replaced; nothing of them is merged in.
    business.campaigns->push_back(business.campaigns->at(2));
    // Only the duplicate gets a script. The campaign put next derives from the original value of
    // a, so a script showing up in the result would mean that old data had been merged in.
    business.campaigns->back().script = "旧稿";
    Campaign again = a;
    again.title = "a2";
    business.put(again);
    EXPECT_EQ(titles(business), (std::vector<std::string>{"a2", "b2", "c"}));
    EXPECT_EQ(business.campaigns->front(), again);
}

// Sets up a campaign of project uuid(2) and three initiatives: an unrelated one at index 0 and the
// matching one twice, at indexes 1 and 2. The duplicate shows whether put stops at the first
// match.
class CampaignMirror : public ::testing::Test {
protected:
    Business business;
    Campaign campaign = titled("春季", uuid(2));

    void SetUp() override {
        Initiative other;
        other.id = uuid(1);
        Initiative served;
        served.id = uuid(2);
        // The one existing post has a platform text that differs from the outlet's title, so a
        // test can tell a kept platform from a rewritten one.
        served.posts.emplace_back("抖音旧帖", "https://x.com/old", 50);
        business.initiatives = std::vector<Initiative>{other, served, served};
    }
    // Refers into the live list at the first matching initiative, so call it again after a put
    // instead of holding on to the reference.
    const std::vector<Initiative::Post>& posts() const { return business.initiatives->at(1).posts; }
    // Relies on put placing the campaign it was given at the front.
    const Campaign& stored() const { return business.campaigns->front(); }
};

TEST_F(CampaignMirror, PublishedReleasesWithOneLinkShareOnePostAndEmptyLinksGetTheirOwn) {
    // Five releases cover the cases: two published under one link, two published without a link,
    // and one submitted with a link. Empty links must not match each other, or youtube and x would
    // end up sharing a post.
    campaign.releases = {release(Outlet::douyin, State::published, "https://d/1"),
                         release(Outlet::kuaishou, State::published, "https://d/1"),
                         release(Outlet::youtube, State::published), release(Outlet::x, State::published),
                         release(Outlet::tiktok, State::submitted, "https://t/1")};
    // Only the second release of the shared link has views, so the 7 must reach a post that the
    // first release created.
    campaign.releases[1].reach.views = 7;
    business.put(campaign);

    ASSERT_EQ(posts().size(), 4u);  // the old post, one for the shared link, two for the empty links
    EXPECT_EQ(posts()[1].platform, "抖音");  // made for the first release; the second keeps it
    EXPECT_EQ(posts()[1].link, "https://d/1");
    EXPECT_EQ(posts()[1].views, 7);
    EXPECT_EQ(posts()[2].platform, "YouTube");
    EXPECT_EQ(posts()[3].platform, "X");
    EXPECT_EQ(posts()[3].views, std::nullopt);
    // The ids are written back to the stored releases, which lets a later put find the post even
    // after its link has changed.
    EXPECT_EQ(stored().releases[0].projectPost, posts()[1].id);
    EXPECT_EQ(stored().releases[1].projectPost, posts()[1].id);
    EXPECT_EQ(stored().releases[2].projectPost, posts()[2].id);
    EXPECT_EQ(stored().releases[4].projectPost, std::nullopt);  // submitted: no post
    EXPECT_TRUE(business.initiatives->at(0).posts.empty());
    EXPECT_TRUE(business.initiatives->at(2).posts.size() == 1);  // only the first initiative with the id
    EXPECT_EQ(campaign.releases[0].projectPost, std::nullopt);  // the caller's value is not touched
}

TEST_F(CampaignMirror, AMatchedPostKeepsItsPlatformAndItsViewsWhenTheReleaseHasNone) {
    // Taken as a copy, since put may write to the post itself.
    const Initiative::Post old = posts()[0];
    campaign.releases = {release(Outlet::douyin, State::published, "https://x.com/old")};
    business.put(campaign);
    ASSERT_EQ(posts().size(), 1u);
    // The link finds the old post. Its 50 views survive because the release has none, and its
    // platform is not replaced by the outlet's title.
    EXPECT_EQ(posts()[0], old);
    EXPECT_EQ(stored().releases[0].projectPost, old.id);

    // Matched by its id, the post takes the release's link, even an empty one.
    Campaign edited = stored();
    edited.releases[0].link = "";
    edited.releases[0].reach.views = 90;
    business.put(edited);
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].id, old.id);
    EXPECT_EQ(posts()[0].link, "");
    EXPECT_EQ(posts()[0].views, 90);
    EXPECT_EQ(posts()[0].platform, "抖音旧帖");
}

TEST_F(CampaignMirror, AReleasePointingAtNoPostIsMatchedByLinkOrGetsANewPost) {
    campaign.releases = {release(Outlet::douyin, State::published, "https://x.com/old"),
                         release(Outlet::kuaishou, State::published, "https://k/2")};
    // Neither id belongs to a post in the initiative. The first release then falls back to its
    // link and finds the old post; the second has an unknown link and gets a new post. Both stale
    // ids are replaced.
    campaign.releases[0].projectPost = uuid(90);
    campaign.releases[1].projectPost = uuid(91);
    business.put(campaign);
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(stored().releases[0].projectPost, posts()[0].id);
    EXPECT_EQ(stored().releases[1].projectPost, posts()[1].id);
    EXPECT_EQ(posts()[1].platform, "快手");
}

TEST_F(CampaignMirror, WithoutItsInitiativeTheCampaignIsStoredUnmirrored) {
    campaign.releases = {release(Outlet::douyin, State::published, "https://d/1")};
    for (const std::optional<UUID>& project : {std::optional<UUID>(uuid(3)), std::optional<UUID>()}) {
        // Each round starts from a fresh copy of the fixture: first with a project that matches no
        // initiative, then with no project at all.
        Business copy = business;
        campaign.project = project;
        copy.put(campaign);
        EXPECT_EQ(copy.initiatives, business.initiatives);
        // Full equality also shows that the published release was given no post id.
        EXPECT_EQ(copy.campaigns->front(), campaign);
    }
    // With no initiative list at all, put still stores the campaign and must not create the list.
    business.initiatives.reset();
    campaign.project = uuid(2);
    business.put(campaign);
    EXPECT_FALSE(business.initiatives);
    EXPECT_EQ(stored(), campaign);
}

// Puts the whole interaction count into likes and sets comments and shares to zero, so the total
// equals the argument. With nullopt all three stay unset, which makes the total unknown rather
// than zero.
ReleaseRecord published(Outlet outlet, std::optional<std::int64_t> views, std::optional<Decimal> spent,
                        std::optional<std::int64_t> interactions = 0) {
    ReleaseRecord record = release(outlet, State::published);
    record.reach.views = views;
    record.reach.spent = spent;
    if (interactions) {
        record.reach.likes = *interactions;
        record.reach.comments = 0;
        record.reach.shares = 0;
    }
    return record;
}

Customer customer(std::string source, std::optional<Decimal> received = std::nullopt,
                  std::optional<UUID> project = std::nullopt) {
    Customer result;
    result.source = std::move(source);
    result.received = received;
    result.project = project;
    return result;
}

TEST(CampaignFigures, AnOutletWithoutPublishedReleasesHasNoSums) {
    Campaign campaign;
    campaign.releases = {release(Outlet::youtube, State::submitted)};
    const CampaignFigures figures(Outlet::youtube, std::nullopt, {campaign}, {});
    EXPECT_EQ(figures, CampaignFigures());
    EXPECT_EQ(figures.cac(), std::nullopt);
}

TEST(CampaignFigures, SumsAreExactAndAbsentWhenAnyTermIs) {
    Campaign spring(uuid(1));
    spring.releases = {published(Outlet::douyin, 100, decimal("0.1"), 5), published(Outlet::douyin, 20, decimal("0.2"), 3),
                       published(Outlet::kuaishou, 1, decimal("9"))};
    Campaign summer(uuid(2));
    summer.releases = {published(Outlet::douyin, 3, decimal("0.7"), 1)};
    Campaign loose;
    loose.releases = {published(Outlet::douyin, std::nullopt, std::nullopt, std::nullopt)};

    const CampaignFigures project(Outlet::douyin, uuid(1), {spring, summer, loose}, {});
    // Only spring's two douyin releases count: 100 + 20 views and 5 + 3 interactions. Its kuaishou
    // release and the campaigns outside uuid(1) are left out.
    EXPECT_EQ(project.posts, 2);
    EXPECT_EQ(project.views, 120);
    EXPECT_EQ(project.interactions, 8);
    // A double sum of 0.1 and 0.2 is 0.30000000000000004.
    EXPECT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(project.spend->text(), "0.3");

    const CampaignFigures all(Outlet::douyin, std::nullopt, {spring, summer, loose}, {});
    EXPECT_EQ(all.posts, 4);  // the campaign without a project counts only here
    // One release without numbers makes each total unknown. Treating it as zero would understate
    // the sums, while the post count still includes it.
    EXPECT_EQ(all.views, std::nullopt);
    EXPECT_EQ(all.interactions, std::nullopt);
    EXPECT_EQ(all.spend, std::nullopt);

    const CampaignFigures two(Outlet::douyin, std::nullopt, {spring, summer}, {});
    // 0.1 + 0.2 + 0.7 gives the text 1, with no trailing zeros.
    EXPECT_EQ(two.spend->text(), "1");

    // The largest 64-bit value plus 1 does not fit, so the views must come out absent and not
    // wrapped to a negative number.
    Campaign huge;
    huge.releases = {published(Outlet::x, std::numeric_limits<std::int64_t>::max(), std::nullopt),
                     published(Outlet::x, 1, std::nullopt)};
    EXPECT_EQ(CampaignFigures(Outlet::x, std::nullopt, {huge}, {}).views, std::nullopt);
}

TEST(CampaignFigures, CustomersCountByTheOutletTitleWithoutRegardToCaseOncePerId) {
    // Case is ignored but the trailing space is not, so the customer with 5 never counts. The
    // other four are leads, and two of them pay, because neither an absent nor a zero amount
    // counts as paying: 0.1 + 0.2 = 0.3.
    std::vector<Customer> customers = {customer("youtube", decimal("0.1")), customer("YouTube ", decimal("5")),
                                       customer("YOUTUBE", decimal("0.2"), uuid(1)), customer("YouTube"),
                                       customer("YouTube", decimal("0"))};
    customers.push_back(customers[0]);  // the same customer listed twice
    // The repeated id carries another amount to show that the first entry wins; counting the copy
    // would add 100 to the received sum.
    customers.back().received = decimal("100");

    const CampaignFigures all(Outlet::youtube, std::nullopt, {}, customers);
    EXPECT_EQ(all.leads, 4);
    EXPECT_EQ(all.paying, 2);
    EXPECT_EQ(all.received->text(), "0.3");
    EXPECT_EQ(all.cac(), std::nullopt);  // no spend

    // With a project given, customers that have no project are left out, and only the one from
    // uuid(1) remains.
    const CampaignFigures project(Outlet::youtube, uuid(1), {}, customers);
    EXPECT_EQ(project.leads, 1);
    EXPECT_EQ(project.received, decimal("0.2"));

    const CampaignFigures none(Outlet::youtube, std::nullopt, {}, {customer("YouTube")});
    EXPECT_EQ(none.leads, 1);
    EXPECT_EQ(none.paying, 0);
    // With no payment known, the received sum is absent, not zero.
    EXPECT_EQ(none.received, std::nullopt);
}

TEST(CampaignFigures, AcquisitionCostDividesSpendByPayersAtFullPrecision) {
    Campaign campaign;
    campaign.releases = {published(Outlet::douyin, 1, decimal("30"))};
    EXPECT_EQ(CampaignFigures(Outlet::douyin, std::nullopt, {campaign}, {customer("抖音", decimal("100"))}).cac(),
              decimal("30"));
    // A lead who has not paid leaves the divisor at zero, so the cost is absent.
    EXPECT_EQ(CampaignFigures(Outlet::douyin, std::nullopt, {campaign}, {customer("抖音")}).cac(), std::nullopt);

    campaign.releases[0].reach.spent = decimal("100");
    const CampaignFigures three(Outlet::douyin, std::nullopt, {campaign},
                                {customer("抖音", decimal("1")), customer("抖音", decimal("1")), customer("抖音", decimal("1"))});
    // 100 / 3 has no finite decimal form, so the quotient runs to the decimal type's digit limit
    // instead of being rounded to money places.
    EXPECT_EQ(three.cac()->text(), "33.333333333333333333333333333333333333");
}

}  // namespace
}  // namespace brivel
