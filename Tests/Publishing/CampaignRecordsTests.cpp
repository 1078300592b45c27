/*
 * Pins the stored form of campaigns and their releases, and the small value types they are built
 * from. It first fixes the texts of outlets and publishers and the rules for typed counts, then
 * encodes and decodes single records, and finally reads a complete business document from the
 * fixtures. Releases nest in campaigns and campaigns in a business, so a decoding error in the
 * innermost record travels up and refuses the outermost one. Several tests make their bad input by
 * editing valid JSON text, which ties them to the exact spelling and key order of that text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "Publishing/PublishingSupport.hpp"

namespace brivel {
namespace {

using namespace testing;
using State = ReleaseRecord::State;

// The stored text goes into files and the title is for display, so changing the first would make
// existing documents unreadable. An empty provider marks the four outlets that no publisher
// serves.
TEST(Outlet, TheTableOfTwelveInItsOrder) {
    struct Row {
        Outlet::Case outlet;
        std::string_view stored;
        std::string_view title;
        std::optional<Publisher::Case> provider;
    };
    const Row rows[] = {
        {Outlet::douyin, "douyin", "抖音", Publisher::douyin},
        {Outlet::rednote, "rednote", "小红书", std::nullopt},
        {Outlet::bilibili, "bilibili", "哔哩哔哩", std::nullopt},
        {Outlet::wechat, "wechat", "视频号", std::nullopt},
        {Outlet::officialAccount, "officialAccount", "微信公众号", std::nullopt},
        {Outlet::kuaishou, "kuaishou", "快手", Publisher::kuaishou},
        {Outlet::youtube, "youtube", "YouTube", Publisher::overseas},
        {Outlet::tiktok, "tiktok", "TikTok", Publisher::overseas},
        {Outlet::instagram, "instagram", "Instagram", Publisher::overseas},
        {Outlet::x, "x", "X", Publisher::overseas},
        {Outlet::linkedin, "linkedin", "LinkedIn", Publisher::overseas},
        {Outlet::threads, "threads", "Threads", Publisher::overseas},
    };
    // Must stop the test on a mismatch, because the loop uses the row index on allCases as well.
    ASSERT_EQ(Outlet::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Outlet outlet = Outlet::allCases[i];
        EXPECT_EQ(outlet, rows[i].outlet) << i;
        EXPECT_EQ(outlet.rawValue(), rows[i].stored);
        EXPECT_EQ(outlet.title(), rows[i].title);
        // Unwraps the publisher to its plain enumerator, so that both sides of the comparison are
        // the same kind of optional.
        const std::optional<Publisher::Case> provider =
            outlet.provider() ? std::optional(outlet.provider()->value) : std::nullopt;
        EXPECT_EQ(provider, rows[i].provider) << rows[i].stored;
        EXPECT_TRUE(outlet.portal().starts_with("https://")) << rows[i].stored;
        EXPECT_EQ(encodeJson(outlet), "\"" + std::string(rows[i].stored) + "\"");
        EXPECT_EQ(Outlet::fromRawValue(rows[i].stored), outlet);
    }
    // Lookup is exact: neither another letter case nor the display title finds an outlet.
    EXPECT_EQ(Outlet::fromRawValue("Douyin"), std::nullopt);
    EXPECT_EQ(Outlet::fromRawValue("抖音"), std::nullopt);

    EXPECT_EQ(Publisher::allCases, (std::array{Publisher::douyin, Publisher::kuaishou, Publisher::overseas}));
    EXPECT_EQ(encodeJson(Publisher(Publisher::overseas)), "\"Upload-Post\"");
    EXPECT_EQ(Publisher::fromRawValue("快手开放平台"), Publisher(Publisher::kuaishou));
    EXPECT_EQ(Publisher::fromRawValue("upload-post"), std::nullopt);
}

TEST(Reach, CountsTypedByTheUser) {
    const std::string refused = "次数请填 0–12 位非负整数或留空。";
    // An empty field means that the number is unknown, which is kept apart from zero.
    EXPECT_EQ(Reach::count(""), std::nullopt);
    // The limit applies to the value and not to the number of digits typed: "000000000000012" has
    // fifteen digits and is read as 12. A leading plus is allowed, and "-0" passes because its
    // value is not negative.
    const std::pair<std::string_view, std::int64_t> accepted[] = {
        {"0", 0}, {"+7", 7}, {"000000000000012", 12}, {"999999999999", 999'999'999'999}, {"-0", 0}};
    for (const auto& [text, value] : accepted) EXPECT_EQ(Reach::count(text), value) << text;
    // The first text is one more than the largest accepted count. The second does not fit in 64
    // bits and must be refused, not wrapped. Spaces are not trimmed, and full-width digits do not
    // count as digits.
    const std::string_view refusedTexts[] = {"1000000000000", "99999999999999999999", "-1", " 5", "5 ", " ",
                                             "1.5",           "1,000",                "三",  "+",  "+-1", "１２"};
    for (const std::string_view text : refusedTexts)
        EXPECT_EQ(clientError([&] { Reach::count(text); }), refused) << text;
}

// The sum covers likes, comments and shares, so 3 + 4 + 5 gives 12 and the 100 views stay out.
// While one of the three is unset the result is unknown, not a partial sum.
TEST(Reach, InteractionsNeedAllThreeCounts) {
    Reach reach;
    reach.views = 100;
    EXPECT_EQ(reach.interactions(), std::nullopt);
    reach.likes = 3;
    reach.comments = 4;
    EXPECT_EQ(reach.interactions(), std::nullopt);
    reach.shares = 5;
    EXPECT_EQ(reach.interactions(), 12);
    // Likes and comments still hold 3 and 4, so the true sum lies 7 above the largest 64-bit
    // value.
    reach.shares = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(reach.interactions(), std::nullopt);  // past the range: unknown, not wrapped
}

// Optional members that are unset are left out of the JSON altogether, not written as null.
TEST(CampaignJson, ANewReleaseWritesItsRequiredKeysOnly) {
    const ReleaseRecord release(Outlet::kuaishou, " 主号 ");
    EXPECT_EQ(release.state, State::checking);
    // The account is kept as given, including the spaces around it.
    EXPECT_EQ(release.account, " 主号 ");
    const Json json = toJson(release);
    // The keys are compared in order, since the document test below expects output identical to
    // the stored file.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.objectValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "outlet", "account", "date", "state", "note", "link", "remoteID",
                                              "requestID", "reach"}));
    EXPECT_EQ(json.objectValue().find("state")->write(), "\"待核实\"");
    // The unset counts are missing, but imported is written even when false, because a reach
    // without it is refused on reading.
    EXPECT_EQ(json.objectValue().find("reach")->write(), R"({"imported":false})");
    EXPECT_EQ(json.objectValue().find("id")->stringValue(), release.id.text());
    EXPECT_EQ(decodeJson<ReleaseRecord>(json.write()), release);
}

// The shortest complete release. Tests below cut or replace pieces of it by text search, so its
// spelling and spacing matter to them.
constexpr std::string_view releaseText =
    R"({"id":"b1000000-0000-4000-8000-00000000000a","outlet":"douyin","account":"a","date":1.5,"state":"已发布",)"
    R"("note":"","link":"","remoteID":"","requestID":"","reach":{"imported":true}})";

// Identifiers are read in either case but held in upper case, so the lower-case id here would be
// written back changed.
TEST(CampaignJson, ReadsStoredTextsAndIdentifiersInEitherCase) {
    const ReleaseRecord release = decodeJson<ReleaseRecord>(releaseText);
    EXPECT_EQ(release.state, State::published);
    EXPECT_EQ(release.id.text(), "B1000000-0000-4000-8000-00000000000A");
    EXPECT_EQ(release.date, Date{1.5});
    EXPECT_TRUE(release.reach.imported);

    // The optional lists are missing and stay unset, which differs from being empty. The list of
    // releases is required, so it is given even without entries.
    const Campaign campaign = decodeJson<Campaign>(
        R"({"id":"C1000000-0000-4000-8000-000000000001","title":"t","caption":"","script":"","releases":[]})");
    EXPECT_FALSE(campaign.channelPlans);
    EXPECT_FALSE(campaign.assets);
}

TEST(CampaignJson, RequiredKeysUnknownTextsAndWrongTypesRefuseTheRecord) {
    // Cuts a piece out of valid JSON. If the piece is not found, the check names it, and erase
    // then throws std::out_of_range.
    const auto without = [](std::string_view text, std::string_view member) {
        std::string result(text);
        const std::size_t at = result.find(member);
        EXPECT_NE(at, std::string::npos) << member;
        result.erase(at, member.size());
        return result;
    };
    // A search text that is not found makes replace throw std::out_of_range, so a stale pattern
    // cannot pass the unchanged text on as a bad one.
    const auto replaced = [](std::string_view text, std::string_view from, std::string_view to) {
        std::string result(text);
        result.replace(result.find(from), from.size(), to);
        return result;
    };
    // The release sits inside the campaign, so the cases that spoil it also show that its errors
    // reach the outer record.
    const std::string campaign =
        R"({"id":"C1000000-0000-4000-8000-000000000001","title":"t","caption":"","script":"","releases":[)" +
        std::string(releaseText) + "]}";
    const std::string plan =
        R"({"id":"E1000000-0000-4000-8000-000000000001","outlet":"rednote","route":"创作中心","international":false,)"
        R"("account":"","title":"t","body":"b"})";
    // The unedited texts must load first; otherwise the refusals below would prove nothing about
    // the edits.
    EXPECT_NO_THROW(decodeJson<Campaign>(campaign));
    EXPECT_NO_THROW(decodeJson<ChannelPlan>(plan));

    // Each text carries its own reader, because some are campaigns and others channel plans. The
    // first row removes only the value, leaving "reach": with nothing behind it, so it is broken
    // JSON; the rows after it are well-formed and fail on a missing key, an unknown text or a
    // wrong type. A number in quotes is not taken as a number, and a route label with a trailing
    // space is not trimmed.
    const std::pair<std::string, std::function<void(const std::string&)>> cases[] = {
        {without(campaign, R"({"imported":true})"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {replaced(campaign, R"({"imported":true})", "{}"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {without(campaign, R"("note":"",)"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {replaced(campaign, "\"已发布\"", "\"published\""), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {replaced(campaign, "\"douyin\"", "\"weibo\""), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {replaced(campaign, R"("title":"t")", R"("title":1)"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {replaced(campaign, R"("date":1.5)", R"("date":"1.5")"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {without(campaign, R"("script":"",)"), [](const std::string& t) { decodeJson<Campaign>(t); }},
        {R"({"id":"C1000000-0000-4000-8000-000000000001","title":"t","caption":"","script":""})",
         [](const std::string& t) { decodeJson<Campaign>(t); }},
        {without(plan, R"("international":false,)"), [](const std::string& t) { decodeJson<ChannelPlan>(t); }},
        {without(plan, R"(,"body":"b")"), [](const std::string& t) { decodeJson<ChannelPlan>(t); }},
        {without(plan, R"("account":"",)"), [](const std::string& t) { decodeJson<ChannelPlan>(t); }},
        {replaced(plan, "创作中心", "web"), [](const std::string& t) { decodeJson<ChannelPlan>(t); }},
        {replaced(plan, "创作中心", "创作中心 "), [](const std::string& t) { decodeJson<ChannelPlan>(t); }},
    };
    for (const auto& [text, read] : cases) EXPECT_THROW(read(text), DecodingError) << text;
}

// Every route must be found again by its own label, while near spellings give nothing instead of a
// closest match.
TEST(CampaignJson, RouteLabelsReadExactly) {
    for (const ChannelPlan::Route route : ChannelPlan::allRoutes) {
        const std::string_view label = ChannelPlan::routeTexts.rawValue(route);
        EXPECT_EQ(ChannelPlan::routeTexts.value(label), route);
    }
    EXPECT_EQ(ChannelPlan::routeTexts.value("social auto upload"), std::nullopt);
    EXPECT_EQ(ChannelPlan::routeTexts.value("official"), std::nullopt);
}

// Reads the fixture anew on each call, so a caller gets a document of its own to change.
Business storedDocument() {
    return decodeJson<Business>(Files::readFile(std::filesystem::path(BRIVEL_FIXTURES) / "Business" / "campaigns.json"));
}

// A business document whose campaigns were kept as read, as the earlier build wrote them: they now
// read as records with every nested one, and are written back unchanged.
TEST(CampaignJson, ADocumentWrittenBeforeCampaignsHadTypesStillLoads) {
    const std::string text = Files::readFile(std::filesystem::path(BRIVEL_FIXTURES) / "Business" / "campaigns.json");
    const Business business = decodeJson<Business>(text);
    // Later lines dereference the optional and take the front and back campaigns, so a wrong shape
    // has to end the test here.
    ASSERT_TRUE(business.campaigns);
    ASSERT_EQ(business.campaigns->size(), 2u);
    const Campaign& spring = business.campaigns->front();
    EXPECT_EQ(spring.title, "春季上新");
    EXPECT_EQ(spring.assets->front().kind, StudioAsset::Kind::film);
    EXPECT_EQ(spring.studioDuration, 30);
    ASSERT_EQ(spring.releases.size(), 3u);
    const ReleaseRecord& published = spring.releases[0];
    EXPECT_EQ(published.state, State::published);
    // The expected amounts are parsed from decimal text, so 12.3 is not rounded through a binary
    // fraction.
    EXPECT_EQ(published.reach.spent, Decimal::parse("12.3"));
    EXPECT_EQ(published.reach.interactions(), 357);
    // Daily figures are keyed by the date as text.
    EXPECT_EQ(published.daily->at("2026-01-02").cost, Decimal::parse("8.1"));
    EXPECT_EQ(spring.releases[1].officialDraftID, "MEDIA_ID_01");
    EXPECT_EQ(spring.releases[2].state, State::rejected);
    ASSERT_TRUE(spring.channelPlans);
    EXPECT_EQ(spring.channelPlans->at(0).route, ChannelPlan::Route::local);
    EXPECT_EQ(spring.channelPlans->at(1).coverID, "cover_ABC=");
    EXPECT_TRUE(spring.channelPlans->at(1).international);
    // The second campaign covers the sparse case: an empty list of releases and no project. That
    // difference must survive, or the comparison at the end would fail.
    EXPECT_TRUE(business.campaigns->back().releases.empty());
    EXPECT_FALSE(business.campaigns->back().project);
    // Decoding and validation are separate steps, and an older document has to pass both.
    EXPECT_NO_THROW(business.validate());

    // The comparison is byte for byte, so key order, number format and omitted members all count.
    // The encoder adds no final line feed, which is why the one in the file is dropped; the
    // fixture must go on ending in exactly one.
    std::string expected = text;
    expected.pop_back();  // the file's final line feed
    EXPECT_EQ(encodeJson(business), expected);
}

TEST(CampaignJson, OneBadReleaseMakesTheWholeDocumentUnreadable) {
    // Starts from the encoded text of a document that loads, so the single replacement below is
    // the only reason for the refusal.
    std::string text = encodeJson(storedDocument());
    const std::string state = "\"提交失败\"";
    // The quotes belong to the search, so a complete JSON string is matched and not part of a
    // longer one. The replacement is a shortened text that is no known state. If the fixture lost
    // this state, replace would throw std::out_of_range and the test would fail visibly.
    text.replace(text.find(state), state.size(), "\"失败\"");
    // The release is not skipped and its state gets no default; the whole business is refused, so
    // a later save cannot silently drop the record.
    EXPECT_THROW(decodeJson<Business>(text), DecodingError);
}

}  // namespace
}  // namespace brivel
