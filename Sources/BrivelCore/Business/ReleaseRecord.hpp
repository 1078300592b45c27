#pragma once

#include <map>
#include <optional>
#include <string>

#include "BrivelCore/Business/Outlet.hpp"
#include "BrivelCore/Business/Reach.hpp"
#include "BrivelCore/Business/StudioDay.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// One publication of a campaign on one outlet through one account. `id`, `outlet` and `account`
// never change after creation.
struct ReleaseRecord {
    // The stored labels are the JSON form and what the user sees.
    enum class State { checking, queued, rejected, submitted, published };
    static constexpr RawValues<State, 5> stateTexts{"State",
                                                    {{State::checking, "待核实"},
                                                     {State::queued, "平台处理中"},
                                                     {State::rejected, "提交失败"},
                                                     {State::submitted, "已提交审核"},
                                                     {State::published, "已发布"}}};
    friend constexpr const auto& rawValues(State) { return stateTexts; }

    UUID id;
    Outlet outlet = Outlet::douyin;
    std::string account;  // as given when staged, never trimmed
    Date date;
    State state = State::checking;
    std::string note;
    std::string link;       // the public address of the published post
    std::string remoteID;   // the platform's identifier of the item
    std::string requestID;  // the submission's identifier at the publishing interface
    std::optional<std::string> officialDraftID;
    Reach reach;
    std::optional<UUID> projectPost;  // the initiative post that mirrors this release
    std::optional<std::map<std::string, StudioDay>> daily;  // keyed by StudioDay::key
    std::optional<UUID> movie;  // the library film published with the release

    ReleaseRecord() = default;  // for reading; a new release has an outlet and an account
    // A new release in state checking, created now.
    ReleaseRecord(Outlet outlet, std::string account);

    bool operator==(const ReleaseRecord&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("outlet", self.outlet);
        field("account", self.account);
        field("date", self.date);
        field("state", self.state);
        field("note", self.note);
        field("link", self.link);
        field("remoteID", self.remoteID);
        field("requestID", self.requestID);
        field("officialDraftID", self.officialDraftID);
        field("reach", self.reach);
        field("projectPost", self.projectPost);
        field("daily", self.daily);
        field("movie", self.movie);
    }
};

}  // namespace brivel
