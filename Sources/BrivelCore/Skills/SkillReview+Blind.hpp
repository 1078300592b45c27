#pragma once

#include <string>
#include <vector>

#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel::SkillReview {

// What the blind comparison of a screened candidate is given by the review.
struct BlindTrial {
    std::string duty;
    std::string key;
    std::string digest;
    std::vector<std::string> cases;
    std::string casesText;                          // the cases as screened for the prompts
    std::vector<std::vector<Capability>> current;  // per case, the modules the team uses now
    std::vector<std::vector<Capability>> trial;    // per case, with the candidate laid over them
    CapabilityRequest request;
    bool swap = false;  // answer A is the candidate's
    Date now;
    std::optional<TokenUsage> draft;  // the distil reply's usage
    std::string note;                 // the review note
    std::string focus;                // the focus sentence of the distil prompt
};

// Both answers side by side, then the blind judge; the report, with the candidate offered as a
// brivel-skill block when it passed.
Result compare(const BlindTrial& trial, const Asker& ask, const Cancellation& cancellation);

}  // namespace brivel::SkillReview
