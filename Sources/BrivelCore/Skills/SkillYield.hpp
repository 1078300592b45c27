#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"

namespace brivel {

// The yield figures of a list of skill runs; reviews never count.
struct SkillReturn {
    // A method set whose yield per token is not positive or has fallen, with the tokens of its
    // confirmed runs of the last 28 days.
    struct Priority {
        std::string duty;
        std::string label;
        std::int64_t tokens = 0;

        bool operator==(const Priority&) const = default;
    };

    std::int64_t measured = 0;        // counted runs with a known usage
    std::int64_t measuredTokens = 0;  // their tokens
    std::int64_t count = 0;           // counted runs (not reviews)
    std::int64_t confirmed = 0;       // counted runs with a confirmed value and a known usage
    std::int64_t tokens = 0;          // their tokens
    Decimal yuan;                     // their confirmed values, summed
    std::optional<Decimal> perThousand;  // yuan × 1000 ÷ tokens; none below one token

    explicit SkillReturn(const std::vector<SkillRun>& runs);

    // The flagged groups (duty, label, model) of the last 56 days, most tokens first.
    static std::vector<Priority> priorities(const std::vector<SkillRun>& runs, Date now);
};

}  // namespace brivel
