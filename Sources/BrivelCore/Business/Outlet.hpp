#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// A publishing interface through which some outlets are reached without a browser. The stored
// text is a display label and the JSON form.
struct Publisher {
    enum Case { douyin, kuaishou, overseas };
    static constexpr RawValues<Case, 3> caseTexts{
        "Publisher", {{douyin, "抖音开放平台"}, {kuaishou, "快手开放平台"}, {overseas, "Upload-Post"}}};
    static constexpr std::array<Case, 3> allCases{douyin, kuaishou, overseas};

    Case value;

    constexpr Publisher(Case value) : value(value) {}  // NOLINT: a case is a publisher
    constexpr operator Case() const { return value; }

    std::string_view rawValue() const { return caseTexts.rawValue(value); }
    // Exact stored texts only, case-sensitive.
    static std::optional<Publisher> fromRawValue(std::string_view raw);
};

// One of the twelve platforms a campaign is published to. The order of the cases is the order in
// which every rule walks the outlets.
struct Outlet {
    enum Case { douyin, rednote, bilibili, wechat, officialAccount, kuaishou, youtube, tiktok, instagram, x, linkedin, threads };
    static constexpr RawValues<Case, 12> caseTexts{"Outlet",
                                                   {{douyin, "douyin"},
                                                    {rednote, "rednote"},
                                                    {bilibili, "bilibili"},
                                                    {wechat, "wechat"},
                                                    {officialAccount, "officialAccount"},
                                                    {kuaishou, "kuaishou"},
                                                    {youtube, "youtube"},
                                                    {tiktok, "tiktok"},
                                                    {instagram, "instagram"},
                                                    {x, "x"},
                                                    {linkedin, "linkedin"},
                                                    {threads, "threads"}}};
    static constexpr std::array<Case, 12> allCases{douyin,  rednote, bilibili, wechat,   officialAccount, kuaishou,
                                                   youtube, tiktok,  instagram, x,     linkedin,        threads};
    // The outlets whose copy goes out through a channel plan.
    static constexpr std::array<Case, 3> studioChannels{rednote, officialAccount, wechat};

    Case value;

    constexpr Outlet(Case value) : value(value) {}  // NOLINT: a case is an outlet
    constexpr operator Case() const { return value; }

    std::string_view rawValue() const { return caseTexts.rawValue(value); }
    // Exact stored texts only, case-sensitive.
    static std::optional<Outlet> fromRawValue(std::string_view raw);

    // The name shown to the user, written into initiative posts and matched against customers'
    // sources.
    std::string_view title() const;
    // The interface the outlet can be published through; absent for the outlets reached only by
    // hand, the local tool or the official account.
    std::optional<Publisher> provider() const;
    // The page where a creator posts by hand.
    std::string_view portal() const;
    // The platform name the local upload tool uses: rednote and wechat only.
    std::optional<std::string_view> sauName() const;
    bool studioChannel() const;
};

Json toJson(const Outlet& outlet);
void fromJson(const Json& json, Outlet& outlet);
Json toJson(const Publisher& publisher);
void fromJson(const Json& json, Publisher& publisher);

}  // namespace brivel
