#include <algorithm>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {

namespace {

// Every published release gets one post of the initiative: the one it points to, else the first
// with its non-empty link, else a new one. Posts made for earlier releases are found the same way.
void mirrorReleases(Campaign& campaign, std::vector<Initiative::Post>& posts) {
    for (ReleaseRecord& release : campaign.releases) {
        if (release.state != ReleaseRecord::State::published) continue;
        auto post = std::find_if(posts.begin(), posts.end(), [&](const Initiative::Post& candidate) {
            return candidate.id == release.projectPost || (!candidate.link.empty() && candidate.link == release.link);
        });
        if (post == posts.end()) post = posts.insert(posts.end(), Initiative::Post(std::string(release.outlet.title()), ""));
        post->link = release.link;
        if (release.reach.views) post->views = release.reach.views;
        release.projectPost = post->id;
    }
}

}  // namespace

void Business::put(const Campaign& given) {
    Campaign campaign = given;
    if (campaign.project && initiatives) {
        const auto initiative = std::find_if(initiatives->begin(), initiatives->end(),
                                             [&](const Initiative& candidate) { return candidate.id == *campaign.project; });
        if (initiative != initiatives->end()) mirrorReleases(campaign, initiative->posts);
    }
    std::vector<Campaign>& list = campaigns ? *campaigns : campaigns.emplace();
    std::erase_if(list, [&](const Campaign& stored) { return stored.id == campaign.id; });
    list.insert(list.begin(), std::move(campaign));
}

}  // namespace brivel
