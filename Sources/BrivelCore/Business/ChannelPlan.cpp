/*
 * Builds a publishing plan from a campaign, words its button and notice, and checks it against the
 * rules of its route and outlet. The texts and the checks are independent: wording is returned
 * even for combinations that validation refuses. Validation checks the title first, then the
 * route, then the film or body the outlet needs, and stops at the first failure.
 */
#include "BrivelCore/Business/ChannelPlan.hpp"

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale and each byte of a
// multi-byte UTF-8 character is refused.
bool asciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool validCover(const std::optional<std::string>& cover) {
    // The cover is optional in the plan but required here: an absent one fails just like an empty
    // one or one above 256 bytes.
    if (!cover || cover->empty() || cover->size() > 256) return false;
    for (const unsigned char c : *cover)
        if (!asciiAlphanumeric(c) && c != '-' && c != '_' && c != '=') return false;
    return true;
}

bool blank(std::string_view text) { return Text::trimmed(text).empty(); }

}  // namespace

// Only truly empty parts are dropped. Title "A" with body "B" gives two lines, while an empty
// title gives "B" without a leading line feed.
std::string postText(const std::string& title, const std::string& body) {
    if (title.empty()) return body;
    if (body.empty()) return title;
    return title + "\n" + body;
}

ChannelPlan::ChannelPlan(Outlet outlet, const Campaign& campaign)
    : outlet(outlet),
      route(outlet == Outlet::officialAccount ? Route::official : Route::web),
      title(campaign.title),
      body(campaign.caption),
      filmID(campaign.selectedFilm) {}

std::string ChannelPlan::copy() const { return postText(title, body); }

// The order of the tests matters little, but the last line is the fallback: it serves the web
// route and any route and outlet pair not matched above.
std::string_view ChannelPlan::action() const {
    if (route == Route::cloud) return "复制并打开 AiToEarn";
    if (route == Route::official && outlet == Outlet::officialAccount) return "保存至公众号草稿箱";
    if (route == Route::local) {
        if (outlet == Outlet::rednote) return "复制并打开小红书";
        if (outlet == Outlet::wechat) return "上传到视频号草稿箱";
        if (outlet == Outlet::officialAccount) return "请改用官方接口";
    }
    return "复制并打开创作中心";
}

std::string_view ChannelPlan::notice() const {
    if (route == Route::official && outlet == Outlet::officialAccount)
        return "通过微信官方接口发送标题、正文及永久封面素材 ID，仅保存草稿。请在公众号后台检查并自行发表。";
    if (route == Route::local && outlet == Outlet::wechat)
        return "会向视频号上传成片和文案并尝试保存草稿。请在平台核对后自行发表。";
    if (route == Route::local && outlet == Outlet::rednote)
        return "使用所选本机会话打开创作中心。文案复制到剪贴板，素材和发布由你操作。";
    return "文案复制到剪贴板。请在浏览器内核对实际登录账号，自行选素材并发布。";
}

void ChannelPlan::validate() const {
    if (!outlet.studioChannel() || blank(title)) throw ClientError("请选择支持的渠道并填写标题。");
    switch (route) {
    case Route::local:
        if (outlet == Outlet::officialAccount) throw ClientError("已停用公众号模拟登录，请编辑计划并选择微信官方接口。");
        if (!validAlias(account)) throw ClientError("请先选择本机扫码账号。");
        break;
    case Route::official:
        if (outlet != Outlet::officialAccount || !validAlias(account))
            throw ClientError("请选择通过官方接口连接的公众号。");
        if (!validCover(coverID)) throw ClientError("请填写本公众号的永久封面素材 ID。");
        break;
    // These routes put no condition on the account or the cover; the outlet rules after the switch
    // still apply to them.
    case Route::web:
    case Route::cloud:
        break;
    }
    if (outlet == Outlet::wechat && !filmID) throw ClientError("请在多平台发布页先选一份 MP4 成片。");
    if (outlet == Outlet::officialAccount && blank(body)) throw ClientError("请输入公众号正文。");
}

bool ChannelPlan::validAlias(std::string_view alias) {
    // The empty test must come first, because front() on an empty view is undefined. "shop-1"
    // passes, "-shop" does not.
    if (alias.empty() || alias.size() > 32 || alias.front() == '-') return false;
    for (const unsigned char c : alias)
        if (!asciiAlphanumeric(c) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace brivel
