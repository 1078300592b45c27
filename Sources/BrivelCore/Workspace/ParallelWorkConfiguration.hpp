#pragma once

#include <cstdint>
#include <optional>

namespace brivel {

// How many members may work at the same time.
struct ParallelWorkConfiguration {
    struct Range {
        std::int64_t lower;
        std::int64_t upper;  // included
        constexpr bool contains(std::int64_t value) const { return value >= lower && value <= upper; }
    };

    static constexpr std::int64_t defaultLimit = 4;
    static constexpr Range allowedRange{1, 8};

    // The limit when it lies within the allowed range, else the default.
    static constexpr std::int64_t normalized(std::optional<std::int64_t> limit) {
        return limit && allowedRange.contains(*limit) ? *limit : defaultLimit;
    }
};

}  // namespace brivel
