#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

// How much of an AI tool plan's allowance is used, as one reader saw it: the Kiln app's Claude
// accounts ("5 小时", "每周") and the Cursor plan ("套餐总量", "Auto", "API"). Held in memory only.
// Its texts and tests read the value and the given time, never the clock, and never fail.
struct PlanQuota {
    struct Meter {
        std::string name;                // shown unchanged
        double used = 0;                 // percent of the allowance used
        std::optional<Date> reset = {};  // when the allowance starts again, when reported

        // Not clamped: more than 100 used leaves a negative share.
        double remaining() const { return 100 - used; }
        // The remaining share in the current locale, at most one fraction digit: "12.5%", "<0.1%".
        std::string label() const;

        bool operator==(const Meter&) const = default;
    };

    std::vector<Meter> meters;
    Date observed;
    std::optional<std::string> detail = {};  // the reset day or the account line
    bool cached = false;                     // a stored copy, not a fresh report

    // Whether the figures should be read again: cached, read more than 900 s ago, or some meter's
    // allowance has started again at or before `now`.
    bool outdated(Date now) const;
    // "NAME 剩 LABEL" for the most used meter (the first of equals) once it has used 85 % or more,
    // unless the snapshot is outdated.
    std::optional<std::string> warning(Date now) const;

    bool operator==(const PlanQuota&) const = default;
};

// `share` followed by "%", in the locale current at the call, with 0 to 1 fraction digits;
// "<0.1%" for a share above 0 and below 0.1.
std::string remainingShareLabel(double share);

}  // namespace brivel
