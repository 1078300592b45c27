#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Business/RoutineNotice.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

struct Business;

// One item of the attention inbox: something that waits for the user.
struct AttentionEvent {
    // The lower value comes first in the inbox.
    enum class Priority : std::int64_t { urgent = 0, high = 1, normal = 2, suggestion = 3 };
    // The priority of a raw value; none outside 0 to 3.
    static std::optional<Priority> priority(std::int64_t rawValue);

    struct Question {  // an open question of a member; blocked: an initiative step waits for it
        Decision decision;
        bool blocked = false;
    };
    struct Failure {  // an unhandled failure notice of a routine
        RoutineNotice notice;
    };
    struct Project {  // an initiative that waits for the user's go, or that the caller names
        Initiative initiative;
    };
    struct Knowledge {  // a company knowledge entry not yet approved
        brivel::Knowledge entry;
    };
    struct Proposal {  // a proposal of the daily brief
        DailyBrief::Proposal proposal;
    };

    std::variant<Question, Failure, Project, Knowledge, Proposal> value;

    // "question-", "failure-", "project-" or "knowledge-" and the record's identifier;
    // "proposal-set-backup" for every proposal.
    std::string id() const;
    Priority priority() const;

    // The inbox: open questions, unhandled notices, initiatives waiting for the go or named in
    // `phases`, suggested knowledge and the proposals, ordered by priority, then oldest first,
    // then in that gathering order.
    static std::vector<AttentionEvent> pending(const std::vector<Decision>& decisions, const Business& business,
                                               const std::vector<DailyBrief::Proposal>& proposals,
                                               const std::set<UUID>& phases);
};

}  // namespace brivel
