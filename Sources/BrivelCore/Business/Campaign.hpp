#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/ChannelPlan.hpp"
#include "BrivelCore/Business/Outlet.hpp"
#include "BrivelCore/Business/ReleaseRecord.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/StudioAsset.hpp"

namespace brivel {

// One piece of marketing content: its copy, the media chosen for it in the studio, the
// initiative it serves, its channel plans and its releases. Campaigns live in the business
// records; only `id` never changes.
struct Campaign {
    UUID id;
    std::string title;  // required for staging
    std::string caption;
    std::string script;
    std::optional<std::string> brief;
    std::optional<std::vector<StudioAsset>> assets;
    std::optional<UUID> selectedFilm;
    std::optional<std::vector<UUID>> sourceIDs;
    std::optional<UUID> referenceID;
    std::optional<std::int64_t> studioDuration;
    std::optional<bool> portrait;
    std::optional<UUID> project;  // the initiative the campaign serves
    std::vector<ReleaseRecord> releases;  // in staging order
    std::optional<std::vector<ChannelPlan>> channelPlans;  // at most one per outlet

    // A new campaign: a fresh id, every field at its default.
    Campaign() = default;
    explicit Campaign(std::optional<UUID> project) : project(project) {}

    // No release on the outlet, or only rejected ones.
    bool available(Outlet outlet) const;
    // The post text: title and caption, each only when not empty, joined by one line feed.
    std::string copy() const;

    // Stages one release per outlet of the map, for the publishing interfaces, and returns them
    // in outlet order. ClientError when the title is blank or the map empty, or naming the first
    // outlet (in outlet order) that has no interface, no account text or a live release; then
    // nothing is added.
    std::vector<ReleaseRecord> stage(const std::map<Outlet, std::string>& accounts);

    // Adds a plan, or replaces the stored one with its id and moves it to the end.
    void putPlan(const ChannelPlan& plan);
    // Makes the release of a stored, unchanged, valid plan and points the plan at it. The two
    // reviews are the project's approved review and the one the user confirmed for this
    // publication; a campaign of a project needs both, equal.
    ReleaseRecord stagePlan(const ChannelPlan& plan, const std::optional<UUID>& approvedReview,
                            const std::optional<UUID>& confirmedReview);
    // The release the plan was staged as, when it is still there.
    std::optional<ReleaseRecord> receipt(const ChannelPlan& plan) const;

    bool operator==(const Campaign&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("title", self.title);
        field("caption", self.caption);
        field("script", self.script);
        field("brief", self.brief);
        field("assets", self.assets);
        field("selectedFilm", self.selectedFilm);
        field("sourceIDs", self.sourceIDs);
        field("referenceID", self.referenceID);
        field("studioDuration", self.studioDuration);
        field("portrait", self.portrait);
        field("project", self.project);
        field("releases", self.releases);
        field("channelPlans", self.channelPlans);
    }
};

}  // namespace brivel
