#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Business/Outlet.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

struct Campaign;

// The text of a post: the title and the body, each only when not empty (not trimmed), joined by
// one line feed.
std::string postText(const std::string& title, const std::string& body);

// One studio outlet's publishing plan of a campaign, kept in Campaign::channelPlans. Every field
// but `id` may be edited; two plans are equal when all eleven fields are, which is how staging
// notices a plan that changed after it was stored.
struct ChannelPlan {
    // How the copy leaves the system; the labels are the stored form.
    enum class Route { web, local, cloud, official };
    static constexpr RawValues<Route, 4> routeTexts{"Route",
                                                    {{Route::web, "创作中心"},
                                                     {Route::local, "Social Auto Upload"},
                                                     {Route::cloud, "AiToEarn"},
                                                     {Route::official, "微信官方接口"}}};
    friend constexpr const auto& rawValues(Route) { return routeTexts; }
    static constexpr std::array<Route, 4> allRoutes = routeTexts.values();

    UUID id;
    Outlet outlet = Outlet::rednote;
    Route route = Route::web;
    bool international = false;  // the interface layer's flag; kept and compared, never read here
    std::string account;  // keychain alias on the local and official routes; free text otherwise
    std::optional<std::string> coverID;  // the official account's permanent cover material
    std::string title;
    std::string body;
    std::optional<Date> planned;
    std::optional<UUID> filmID;     // the campaign asset used as the film
    std::optional<UUID> receiptID;  // the release made when the plan was staged

    ChannelPlan() = default;  // for reading
    // A new plan with the campaign's title, caption and chosen film; the official account starts
    // on the official route, every other outlet on the web route.
    ChannelPlan(Outlet outlet, const Campaign& campaign);

    // Title and body, each only when not empty, joined by one line feed.
    std::string copy() const;
    // The label of the publishing button and the explanation shown with the plan.
    std::string_view action() const;
    std::string_view notice() const;
    // Checks the plan for its route and outlet; ClientError at the first failing rule.
    void validate() const;

    // 1 to 32 bytes of ASCII letters, digits, "_" and "-", not beginning with "-": the name under
    // which a channel account is kept in the keychain.
    static bool validAlias(std::string_view alias);

    bool operator==(const ChannelPlan&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("outlet", self.outlet);
        field("route", self.route);
        field("international", self.international);
        field("account", self.account);
        field("coverID", self.coverID);
        field("title", self.title);
        field("body", self.body);
        field("planned", self.planned);
        field("filmID", self.filmID);
        field("receiptID", self.receiptID);
    }
};

}  // namespace brivel
