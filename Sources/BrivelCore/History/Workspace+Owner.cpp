/*
 * Proposes a role for a session by comparing the session's topics with those found in the words of
 * each active role. Topics are tried in the session's order, and the first one that some role
 * covers decides. Without such a topic the choice falls to an engineering role that has no lead,
 * and failing that to nobody.
 */
#include <algorithm>
#include <tuple>

#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

bool holds(const std::vector<TeamResource::Topic>& topics, TeamResource::Topic topic) {
    return std::find(topics.begin(), topics.end(), topic) != topics.end();
}

}  // namespace

std::optional<Role> Workspace::suggestedOwner(const ToolSession& session) const {
    struct Candidate {
        Role role;
        bool led;
        std::vector<TeamResource::Topic> subjects;  // of the title, duty and keywords
        std::vector<TeamResource::Topic> named;     // of the title and keywords alone
    };
    std::vector<Candidate> candidates;
    for (const Role& role : active()) {
        std::vector<std::string> keywords = role.keywords;
        std::vector<std::string> all{role.title, role.responsibility};
        all.insert(all.end(), keywords.begin(), keywords.end());
        keywords.insert(keywords.begin(), role.title);
        candidates.push_back({role, lead(role).has_value(), TeamResource::matches(Text::joined(all, " ")),
                              TeamResource::matches(Text::joined(keywords, " "))});
    }
    for (const TeamResource::Topic topic : session.topics) {
        std::vector<TeamResource::Topic> tried{topic};
        // Devices and networks are run by whoever runs the machines.
        if (topic == TeamResource::Topic::device || topic == TeamResource::Topic::network) {
            tried.push_back(TeamResource::Topic::compute);
        }
        for (const TeamResource::Topic wanted : tried) {
            const Candidate* best = nullptr;
            // The lowest tuple wins: a role with a lead first, then one whose title or keywords
            // name the topic, then the one with fewest subjects. A led role that has the topic
            // only in its duty, (0, 1, 5), still beats an unled one that names it, (1, 0, 1).
            const auto rank = [&](const Candidate& candidate) {
                return std::make_tuple(candidate.led ? 0 : 1, holds(candidate.named, wanted) ? 0 : 1,
                                       candidate.subjects.size());
            };
            for (const Candidate& candidate : candidates) {
                if (!holds(candidate.subjects, wanted)) continue;
                if (!best || rank(candidate) < rank(*best)) best = &candidate;  // ties keep the earlier
            }
            if (best) return best->role;
        }
    }
    // Engineering roles that already have a lead are passed over here, so the result can be empty
    // even when such roles exist.
    for (const Candidate& candidate : candidates) {
        if (candidate.role.department() == Department::engineering && !candidate.led) return candidate.role;
    }
    return std::nullopt;
}

}  // namespace brivel
