#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"

namespace brivel {

// Days, cost and verdict read from a reviewer's last "【评审】" line. Computed when needed, never
// stored.
struct Estimate {
    enum class Verdict { support, conditional, oppose };
    static constexpr RawValues<Verdict, 3> verdictTexts{"Verdict",
                                                        {{Verdict::support, "支持"},
                                                         {Verdict::conditional, "有条件支持"},
                                                         {Verdict::oppose, "反对"}}};

    std::optional<Decimal> days;
    std::optional<Decimal> cost;  // yuan
    std::optional<Verdict> verdict;

    // The estimate of a review reply; absent when no line carries the marker. A malformed part of
    // the line leaves only that field absent. An amount too large for a Decimal reads as absent.
    static std::optional<Estimate> from(std::string_view reply);

    // The patterns the review line is read with, each compiled on this call (a pattern ICU refuses
    // throws RegexError here rather than on the first reply).
    static std::vector<std::string> patterns();

    bool operator==(const Estimate&) const = default;
};

}  // namespace brivel
