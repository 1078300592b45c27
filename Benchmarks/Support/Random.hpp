#pragma once

#include <cstddef>
#include <cstdint>

namespace brivel::bench {

// SplitMix64: a fixed pseudo-random sequence for a seed, so that every run measures the same bytes.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15u;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return std::size_t(next() % bound); }
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
    // Small indices far more often than large ones, as words in text are.
    std::size_t skewed(std::size_t bound) { return below(below(bound) + 1); }
};

}  // namespace brivel::bench
