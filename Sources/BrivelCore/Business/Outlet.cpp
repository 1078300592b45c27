/*
 * Answers questions about outlets from one constant table and converts outlets and publishers to
 * and from their stored texts. The numeric value of an outlet's case is its row index, so title,
 * provider and portal are plain lookups, while the upload tool's names and the studio channels are
 * matched by case.
 */
#include "BrivelCore/Business/Outlet.hpp"

#include <algorithm>

namespace brivel {

namespace {

// A row does not name its outlet; only its position ties it to the case.
struct Row {
    std::string_view title;
    std::optional<Publisher::Case> provider;
    std::string_view portal;
};

// Indexed by Outlet::Case.
constexpr Row rows[] = {
    {"抖音", Publisher::douyin, "https://creator.douyin.com/"},
    {"小红书", std::nullopt, "https://creator.xiaohongshu.com/"},
    {"哔哩哔哩", std::nullopt, "https://member.bilibili.com/"},
    {"视频号", std::nullopt, "https://channels.weixin.qq.com/"},
    {"微信公众号", std::nullopt, "https://mp.weixin.qq.com/"},
    {"快手", Publisher::kuaishou, "https://cp.kuaishou.com/"},
    {"YouTube", Publisher::overseas, "https://studio.youtube.com/"},
    {"TikTok", Publisher::overseas, "https://www.tiktok.com/tiktokstudio"},
    {"Instagram", Publisher::overseas, "https://www.instagram.com/"},
    {"X", Publisher::overseas, "https://x.com/compose/post"},
    {"LinkedIn", Publisher::overseas, "https://www.linkedin.com/feed/"},
    {"Threads", Publisher::overseas, "https://www.threads.net/"},
};
// Catches a missing or surplus row, but not two rows in the wrong order: that would compile and
// swap their titles and links.
static_assert(std::size(rows) == Outlet::allCases.size());

}  // namespace

std::optional<Publisher> Publisher::fromRawValue(std::string_view raw) {
    if (auto found = caseTexts.value(raw)) return Publisher(*found);
    return std::nullopt;
}

std::optional<Outlet> Outlet::fromRawValue(std::string_view raw) {
    if (auto found = caseTexts.value(raw)) return Outlet(*found);
    return std::nullopt;
}

std::string_view Outlet::title() const { return rows[value].title; }

// An absent provider means that none of the three publishing interfaces reaches the outlet.
std::optional<Publisher> Outlet::provider() const {
    if (const auto provider = rows[value].provider) return Publisher(*provider);
    return std::nullopt;
}

std::string_view Outlet::portal() const { return rows[value].portal; }

// These names differ from the stored texts: rednote becomes "xiaohongshu" and wechat becomes
// "tencent".
std::optional<std::string_view> Outlet::sauName() const {
    if (value == rednote) return "xiaohongshu";
    if (value == wechat) return "tencent";
    return std::nullopt;
}

bool Outlet::studioChannel() const {
    return std::find(studioChannels.begin(), studioChannels.end(), value) != studioChannels.end();
}

Json toJson(const Outlet& outlet) { return Outlet::caseTexts.encode(outlet.value); }
void fromJson(const Json& json, Outlet& outlet) { Outlet::caseTexts.decode(json, outlet.value); }
// The publisher's display label is what gets written, so rewording a label also changes the stored
// form.
Json toJson(const Publisher& publisher) { return Publisher::caseTexts.encode(publisher.value); }
void fromJson(const Json& json, Publisher& publisher) { Publisher::caseTexts.decode(json, publisher.value); }

}  // namespace brivel
