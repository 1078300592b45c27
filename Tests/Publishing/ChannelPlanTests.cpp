/*
 * Follows a channel plan from creation to its receipt, and tests the parser that reads a title and
 * body out of generated text. Campaign::putPlan stores a plan without validating it; stagePlan
 * then compares the given plan with the stored one, validates it, checks the review and the film,
 * appends a checking release and writes its id to the stored plan. A plan held from before staging
 * is therefore stale afterwards. Refusals are recognised by their exact message.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Publishing/ChannelCopy.hpp"
#include "Publishing/PublishingSupport.hpp"

namespace brivel {
namespace {

using namespace testing;
using Route = ChannelPlan::Route;
using State = ReleaseRecord::State;

const std::string unsupported = "请选择支持的渠道并填写标题。";
const std::string noLocalAccount = "请先选择本机扫码账号。";
const std::string noSimulatedLogin = "已停用公众号模拟登录，请编辑计划并选择微信官方接口。";
const std::string noOfficialAccount = "请选择通过官方接口连接的公众号。";
const std::string noCover = "请填写本公众号的永久封面素材 ID。";
const std::string noFilm = "请在多平台发布页先选一份 MP4 成片。";
const std::string noBody = "请输入公众号正文。";

// The title and body are valid and equal to the copy of the campaign in the StagePlan fixture, so
// a plan built here agrees with that campaign until a test changes it. The film is left unset,
// which wechat plans do not accept.
ChannelPlan plan(Outlet outlet, Route route, std::string account = "", std::optional<std::string> cover = std::nullopt) {
    ChannelPlan result;
    result.outlet = outlet;
    result.route = route;
    result.account = std::move(account);
    result.coverID = std::move(cover);
    result.title = "春季上新";
    result.body = "三款新品";
    return result;
}

TEST(ChannelPlan, ANewPlanTakesTheCampaignsCopyAndFilm) {
    Campaign campaign;
    campaign.title = "标题";
    campaign.caption = "正文";
    campaign.selectedFilm = uuid(5);
    const ChannelPlan rednote(Outlet::rednote, campaign);
    EXPECT_EQ(rednote.route, Route::web);
    EXPECT_EQ(rednote.title, "标题");
    EXPECT_EQ(rednote.body, "正文");
    EXPECT_EQ(rednote.filmID, uuid(5));
    EXPECT_FALSE(rednote.international);
    EXPECT_EQ(rednote.account, "");
    EXPECT_FALSE(rednote.coverID || rednote.planned || rednote.receiptID);
    EXPECT_EQ(ChannelPlan(Outlet::officialAccount, campaign).route, Route::official);
    // Each construction gives a new id, even for the same outlet and campaign. putPlan relies on
    // ids to tell an edit from a new plan.
    EXPECT_NE(ChannelPlan(Outlet::wechat, campaign).id, ChannelPlan(Outlet::wechat, campaign).id);

    ChannelPlan copy = rednote;
    EXPECT_EQ(copy.copy(), "标题\n正文");
    copy.title = "";
    EXPECT_EQ(copy.copy(), "正文");
    copy.body = "";
    EXPECT_EQ(copy.copy(), "");
}

// An alias has 1 to 32 ASCII letters, digits, underscores or hyphens, and may not begin with a
// hyphen: 32 letters pass and 33 fail. A trailing newline has to fail too, although some pattern
// anchors would let it through.
TEST(ChannelPlan, AliasRule) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(32, 'a'), true}, {std::string(33, 'a'), false}, {"a", true},      {"-a", false},
        {"a-", true},                 {"shop_a", true},              {"店铺", false},    {"a b", false},
        {"a.b", false},               {"", false},                   {"_A9", true},      {"a\n", false},
    };
    for (const auto& [alias, valid] : cases) EXPECT_EQ(ChannelPlan::validAlias(alias), valid) << alias;
}

TEST(ChannelPlan, ValidationGivesTheFirstFailingRuleInOrder) {
    // Takes the plan by value and returns the changed copy, so that a table row can remain a
    // single expression.
    const auto with = [](ChannelPlan p, auto change) {
        change(p);
        return p;
    };
    // Where a plan breaks several rules, the expected message shows which is tested first: an
    // officialAccount plan on the local route with a blank body is refused for its login, not its
    // body. A cover id may have up to 256 characters, including underscore, equals sign and
    // hyphen, but neither plus nor slash. The cloud route accepts free text as account, yet wechat
    // still needs a film there. Rednote may have an empty body; officialAccount may not.
    const std::pair<ChannelPlan, std::string> cases[] = {
        {plan(Outlet::bilibili, Route::web), unsupported},
        {plan(Outlet::douyin, Route::official, "gzh", "c"), unsupported},
        {with(plan(Outlet::rednote, Route::web), [](ChannelPlan& p) { p.title = " \n"; }), unsupported},
        {plan(Outlet::rednote, Route::local, "-a"), noLocalAccount},
        {with(plan(Outlet::wechat, Route::local), [](ChannelPlan& p) { p.filmID = uuid(1); }), noLocalAccount},
        {plan(Outlet::officialAccount, Route::local, "gzh"), noSimulatedLogin},
        {with(plan(Outlet::officialAccount, Route::local, "gzh"), [](ChannelPlan& p) { p.body = " "; }), noSimulatedLogin},
        {plan(Outlet::rednote, Route::official, "gzh", "c"), noOfficialAccount},
        {plan(Outlet::officialAccount, Route::official, "", "c"), noOfficialAccount},
        {plan(Outlet::officialAccount, Route::official, "gzh"), noCover},
        {plan(Outlet::officialAccount, Route::official, "gzh", ""), noCover},
        {plan(Outlet::officialAccount, Route::official, "gzh", std::string(257, 'c')), noCover},
        {plan(Outlet::officialAccount, Route::official, "gzh", "a+b"), noCover},
        {plan(Outlet::officialAccount, Route::official, "gzh", "a/b"), noCover},
        {plan(Outlet::wechat, Route::web), noFilm},
        {plan(Outlet::wechat, Route::cloud, "任何文字"), noFilm},
        {with(plan(Outlet::officialAccount, Route::cloud), [](ChannelPlan& p) { p.body = "  \n"; }), noBody},
        {with(plan(Outlet::officialAccount, Route::official, "gzh", "abc_=-"), [](ChannelPlan& p) { p.body = ""; }), noBody},
        // Passing plans.
        {with(plan(Outlet::wechat, Route::web), [](ChannelPlan& p) { p.filmID = uuid(1); }), ""},
        {with(plan(Outlet::wechat, Route::local, "shop_a"), [](ChannelPlan& p) { p.filmID = uuid(1); }), ""},
        {plan(Outlet::officialAccount, Route::official, "gzh", "abc_=-"), ""},
        {plan(Outlet::officialAccount, Route::official, "gzh", std::string(256, 'c')), ""},
        {plan(Outlet::rednote, Route::local, "shop_a"), ""},
        {with(plan(Outlet::rednote, Route::cloud, "随便"), [](ChannelPlan& p) { p.body = ""; }), ""},
    };
    for (const auto& [p, message] : cases)
        EXPECT_EQ(clientError([&p = p] { p.validate(); }), message) << p.outlet.rawValue() << " " << encodeJson(p);
}

TEST(ChannelPlan, ActionAndNoticeByRouteAndOutlet) {
    const std::string copyNotice = "文案复制到剪贴板。请在浏览器内核对实际登录账号，自行选素材并发布。";
    // The notice is a view, and most rows point it at the local copyNotice string, which must
    // outlive the rows and stay unchanged.
    struct Row {
        Outlet::Case outlet;
        Route route;
        std::string_view action;
        std::string_view notice;
    };
    // Several of these pairs would fail validation, but they still need a label. Rednote on the
    // official route and douyin on the local route get the general creator centre wording, while
    // officialAccount on the local route gets an action of its own with the general notice.
    const Row rows[] = {
        {Outlet::rednote, Route::cloud, "复制并打开 AiToEarn", copyNotice},
        {Outlet::officialAccount, Route::cloud, "复制并打开 AiToEarn", copyNotice},
        {Outlet::officialAccount, Route::official, "保存至公众号草稿箱",
         "通过微信官方接口发送标题、正文及永久封面素材 ID，仅保存草稿。请在公众号后台检查并自行发表。"},
        {Outlet::rednote, Route::official, "复制并打开创作中心", copyNotice},
        {Outlet::rednote, Route::local, "复制并打开小红书", "使用所选本机会话打开创作中心。文案复制到剪贴板，素材和发布由你操作。"},
        {Outlet::wechat, Route::local, "上传到视频号草稿箱", "会向视频号上传成片和文案并尝试保存草稿。请在平台核对后自行发表。"},
        {Outlet::officialAccount, Route::local, "请改用官方接口", copyNotice},
        {Outlet::douyin, Route::local, "复制并打开创作中心", copyNotice},
        {Outlet::wechat, Route::web, "复制并打开创作中心", copyNotice},
    };
    for (const Row& row : rows) {
        const ChannelPlan p = plan(row.outlet, row.route);
        EXPECT_EQ(p.action(), row.action) << Outlet(row.outlet).rawValue();
        EXPECT_EQ(p.notice(), row.notice) << Outlet(row.outlet).rawValue();
    }
}

TEST(ChannelPlan, PutAddsOrReplacesAndMovesToTheEnd) {
    Campaign campaign;
    const ChannelPlan rednote = plan(Outlet::rednote, Route::web);
    const ChannelPlan wechat = plan(Outlet::wechat, Route::web);  // not valid yet: put does not validate
    campaign.putPlan(rednote);
    campaign.putPlan(wechat);
    ChannelPlan edited = rednote;
    edited.title = "改过";
    campaign.putPlan(edited);
    // Replacing removes the old entry and appends the new one, so the order changes from rednote,
    // wechat to wechat, edited.
    EXPECT_EQ(*campaign.channelPlans, (std::vector<ChannelPlan>{wechat, edited}));

    const Campaign before = campaign;
    // Keeps the id but changes the outlet, which putPlan refuses: a stored plan stays with its
    // outlet.
    ChannelPlan moved = edited;
    moved.outlet = Outlet::officialAccount;
    // The wechat row has a new id and collides with the stored plan for that outlet. The douyin
    // row is refused with the receipt message although the campaign has no releases at this point.
    const std::pair<ChannelPlan, std::string> refused[] = {
        {moved, "请新建其他渠道的计划。"},
        {plan(Outlet::wechat, Route::local), "这份作品已有同平台计划，请编辑已有计划。"},
        {plan(Outlet::douyin, Route::web), "该平台已有回执，请先核实。"},
    };
    for (const auto& [p, message] : refused) {
        EXPECT_EQ(clientError([&, &p = p] { campaign.putPlan(p); }), message);
        EXPECT_EQ(campaign, before);
    }
    // The stored wechat plan comes first, but a plan moved off its outlet is named before a second
    // plan for one outlet.
    ChannelPlan toWechat = edited;
    toWechat.outlet = Outlet::wechat;
    EXPECT_EQ(clientError([&] { campaign.putPlan(toWechat); }), "请新建其他渠道的计划。");
    // A queued release occupies its outlet, so even the first plan for officialAccount is refused.
    campaign.releases.push_back(release(Outlet::officialAccount, State::queued));
    EXPECT_EQ(clientError([&] { campaign.putPlan(plan(Outlet::officialAccount, Route::official)); }), "该平台已有回执，请先核实。");
}

// Provides a campaign with a chosen film and no project, so stagePlan needs no review ids until a
// test sets a project.
class StagePlan : public ::testing::Test {
protected:
    Campaign campaign;
    StudioAsset film;

    void SetUp() override {
        campaign.title = "春季上新";
        campaign.caption = "三款新品";
        film = StudioAsset::make(StudioAsset::Kind::film, "成片.mp4", campaign.id);
        // The order matters to the tests: front() has to be the clip that is not a film, and
        // pop_back() has to remove the film.
        campaign.assets = std::vector<StudioAsset>{StudioAsset::make(StudioAsset::Kind::video, "素材.mov", campaign.id), film};
        campaign.selectedFilm = film.id;
    }
    // Returns the plan exactly as it was stored, which is the value stagePlan expects to be given.
    ChannelPlan stored(ChannelPlan p) {
        campaign.putPlan(p);
        return p;
    }
};

TEST_F(StagePlan, ALocalRednotePlanBecomesACheckingReceipt) {
    const ChannelPlan p = stored(plan(Outlet::rednote, Route::local, "shop_a"));
    // Both review ids may be absent because this campaign has no project.
    const ReleaseRecord receipt = campaign.stagePlan(p, std::nullopt, std::nullopt);
    EXPECT_EQ(receipt.outlet, Outlet::rednote);
    EXPECT_EQ(receipt.account, "Social Auto Upload · shop_a");
    // The note joins a fixed prefix, the plan's action text and its title, so a change to action()
    // also changes receipts.
    EXPECT_EQ(receipt.note, "待核对 · 复制并打开小红书 · 春季上新");
    EXPECT_EQ(receipt.state, State::checking);
    EXPECT_EQ(receipt.movie, std::nullopt);
    EXPECT_EQ(receipt.reach, Reach());
    EXPECT_TRUE(receipt.link.empty() && receipt.remoteID.empty() && receipt.requestID.empty());
    EXPECT_EQ(campaign.releases, std::vector<ReleaseRecord>{receipt});
    EXPECT_EQ(campaign.channelPlans->front().receiptID, receipt.id);
    EXPECT_EQ(campaign.receipt(campaign.channelPlans->front()), receipt);
    EXPECT_EQ(campaign.receipt(p), std::nullopt);  // the plan as it was before staging has no receipt

    // The same plan again, or the stored one now that the outlet has a live receipt: refused.
    const Campaign before = campaign;
    // The braced list copies both plans, so neither refers into the campaign. The first lacks the
    // receipt id that the stored plan now has; the second matches the stored plan but meets the
    // checking release on its outlet.
    for (const ChannelPlan& again : {p, campaign.channelPlans->front()}) {
        EXPECT_EQ(clientError([&] { campaign.stagePlan(again, std::nullopt, std::nullopt); }), "计划已变化或已有回执，请重新核对。");
        EXPECT_EQ(campaign, before);
    }

    // A rejected receipt frees the outlet; staging again points the plan at the new receipt.
    campaign.releases[0].state = State::rejected;
    const ReleaseRecord second = campaign.stagePlan(campaign.channelPlans->front(), std::nullopt, std::nullopt);
    // The rejected receipt stays in the list as history, and only the plan's receipt id moves on
    // to the new one.
    EXPECT_EQ(campaign.releases.size(), 2u);
    EXPECT_EQ(campaign.channelPlans->front().receiptID, second.id);
    EXPECT_EQ(campaign.receipt(campaign.channelPlans->front()), second);
}

TEST_F(StagePlan, AccountLabelsNotesAndFilmsPerRoute) {
    ChannelPlan web = plan(Outlet::wechat, Route::web);
    web.filmID = film.id;
    web = stored(web);
    const ReleaseRecord wechat = campaign.stagePlan(web, std::nullopt, std::nullopt);
    // The web route has a fixed account label, while the official and local routes put a prefix
    // before the chosen account.
    EXPECT_EQ(wechat.account, "创作中心");
    EXPECT_EQ(wechat.note, "待核对 · 复制并打开创作中心 · 春季上新");
    EXPECT_EQ(wechat.movie, film.id);

    const ChannelPlan official = stored(plan(Outlet::officialAccount, Route::official, "gzh_a", "cover"));
    const ReleaseRecord draft = campaign.stagePlan(official, std::nullopt, std::nullopt);
    EXPECT_EQ(draft.account, "微信官方接口 · gzh_a");
    EXPECT_EQ(draft.note, "待核对 · 保存至公众号草稿箱 · 春季上新");
    EXPECT_EQ(draft.movie, std::nullopt);
}

TEST_F(StagePlan, RefusesChangedPlansInvalidPlansAndChangedMaterial) {
    const std::string changed = "计划已变化或已有回执，请重新核对。";
    const std::string review = "项目审核或材料已变化，请重新核对。";
    const std::string filmChanged = "成片已变化，请重新编辑计划。";

    ChannelPlan rednote = stored(plan(Outlet::rednote, Route::local, "shop_a"));
    ChannelPlan edited = rednote;
    // A single differing field is enough for the plan to count as changed.
    edited.international = true;
    EXPECT_EQ(clientError([&] { campaign.stagePlan(edited, std::nullopt, std::nullopt); }), changed);
    // A new campaign holds no plans, so there is nothing that the given one could match.
    EXPECT_EQ(clientError([&] { Campaign().stagePlan(rednote, std::nullopt, std::nullopt); }), changed);

    ChannelPlan invalid = stored(plan(Outlet::officialAccount, Route::local, "gzh"));
    // putPlan accepted this plan unvalidated, so it matches the stored one and the refusal comes
    // from validation.
    EXPECT_EQ(clientError([&] { campaign.stagePlan(invalid, std::nullopt, std::nullopt); }), noSimulatedLogin);

    // From here on the campaign has a project, which makes the review check apply.
    campaign.project = uuid(9);
    const Campaign before = campaign;
    // Approval needs both ids, and they must be equal: one alone fails, and so does the pair 1 and
    // 2.
    const std::pair<std::optional<UUID>, std::optional<UUID>> reviews[] = {
        {std::nullopt, std::nullopt}, {uuid(1), std::nullopt}, {std::nullopt, uuid(1)}, {uuid(1), uuid(2)}};
    rednote.filmID = film.id;  // the campaign's copy and film, so only the reviews decide
    rednote = stored(rednote);
    for (const auto& [approved, confirmed] : reviews) {
        EXPECT_EQ(clientError([&, &approved = approved, &confirmed = confirmed] { campaign.stagePlan(rednote, approved, confirmed); }),
                  review);
    }
    ChannelPlan other = rednote;
    // One trailing space makes the body differ from the campaign's caption. Even with matching
    // review ids the plan is refused, since the comparison is exact.
    other.body = "三款新品 ";
    // Each edit is stored again before staging; otherwise the call would stop earlier with the
    // message for a changed plan.
    other = stored(other);
    EXPECT_EQ(clientError([&] { campaign.stagePlan(other, uuid(1), uuid(1)); }), review);
    other.body = campaign.caption;
    other.filmID = std::nullopt;
    other = stored(other);
    EXPECT_EQ(clientError([&] { campaign.stagePlan(other, uuid(1), uuid(1)); }), review);
    other.filmID = film.id;
    other = stored(other);
    // With the campaign's own body and film back in place and equal review ids, the same plan goes
    // through.
    EXPECT_NO_THROW(campaign.stagePlan(other, uuid(1), uuid(1)));

    // Wechat: the plan's film must be the campaign's chosen film, and a film asset.
    Campaign loose = before;
    // Without a project the review check no longer applies, so the film check decides the cases
    // below.
    loose.project.reset();
    ChannelPlan wechat = plan(Outlet::wechat, Route::web);
    wechat.filmID = loose.assets->front().id;  // a clip, not a film
    loose.putPlan(wechat);
    EXPECT_EQ(clientError([&] { loose.stagePlan(wechat, std::nullopt, std::nullopt); }), filmChanged);
    // Plan and campaign now agree on the asset, so the refusal can only come from its kind.
    loose.selectedFilm = wechat.filmID;
    EXPECT_EQ(clientError([&] { loose.stagePlan(wechat, std::nullopt, std::nullopt); }), filmChanged);
    // The plan is right again, but the campaign still has the clip selected.
    wechat.filmID = film.id;
    loose.putPlan(wechat);
    EXPECT_EQ(clientError([&] { loose.stagePlan(wechat, std::nullopt, std::nullopt); }), filmChanged);
    loose.selectedFilm = film.id;
    // Both ids now name the film, but the asset itself is gone, so a matching id alone is not
    // enough.
    loose.assets->pop_back();
    EXPECT_EQ(clientError([&] { loose.stagePlan(wechat, std::nullopt, std::nullopt); }), filmChanged);
    EXPECT_TRUE(loose.releases.empty());
}

TEST(ChannelCopy, ReadsTheFirstBlockOfTheOutlet) {
    // Puts an introductory line before the header, since a block need not start the text.
    const auto block = [](std::string_view header, std::string_view rest) {
        return "生成的文案如下：\n" + std::string(header) + "\n" + std::string(rest);
    };
    struct Case {
        std::string text;
        std::optional<ChannelCopy> copy;
    };
    // The header and the end mark must each fill their line exactly, so a trailing space on either
    // fails. The title comes first, both labels use the full-width colon, and neither value may be
    // blank. Outer whitespace is trimmed while blank lines inside the body stay, and text after
    // the end mark is ignored. Another bracketed line before the end mark spoils the block. U+2028
    // and U+2029 separate lines, but the CRLF text is not read.
    const Case cases[] = {
        {block("【小红书】", "标题： 春季上新\t\n正文：三款新品\n\n到店有礼  \n【完】\n【视频号】"),
         ChannelCopy{"春季上新", "三款新品\n\n到店有礼"}},
        {block("【小红书】", "标题：春季\n正文：  只有一行  \n【完】"), ChannelCopy{"春季", "只有一行"}},
        {block("【小红书】", "标题：春季\n正文：\n  第二行起\n【完】"), ChannelCopy{"春季", "第二行起"}},
        {block("【小红书】 ", "标题：春季\n正文：正文\n【完】"), std::nullopt},
        {block("【小红书】", "标题：春季\n正文：正文\n【注意】\n【完】"), std::nullopt},
        {block("【小红书】", "标题：春季\n正文：正文\n【完】 "), std::nullopt},
        {block("【小红书】", "标题：\n正文：正文\n【完】"), std::nullopt},
        {block("【小红书】", "标题：春季\n正文： \n【完】"), std::nullopt},
        {block("【小红书】", "标题:春季\n正文：正文\n【完】"), std::nullopt},
        {block("【小红书】", "正文：正文\n标题：春季\n【完】"), std::nullopt},
        {block("【小红书】", "标题：春季\n正文：正文"), std::nullopt},
        {block("【小红书】", "标题：春季\n【完】"), std::nullopt},
        {"【小红书】\r\n标题：春季\r\n正文：正文\r\n【完】", std::nullopt},
        {"【小红书】\u2028标题：春季\u2028正文：正文\u2029【完】", ChannelCopy{"春季", "正文"}},
        // Only the first header counts, even when a later block would read.
        {block("【小红书】", "标题：春季\n【完】\n【小红书】\n标题：夏季\n正文：正文\n【完】"), std::nullopt},
        {block("【视频号】", "标题：春季\n正文：正文\n【完】"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelCopy::extract(c.text, Outlet::rednote), c.copy) << c.text;

    // Here the header is the very first line, and the outlet argument selects which header is
    // looked for.
    EXPECT_EQ(ChannelCopy::extract("【微信公众号】\n标题：长文\n正文：第一段\n【完】", Outlet::officialAccount),
              (ChannelCopy{"长文", "第一段"}));
}

}  // namespace
}  // namespace brivel
