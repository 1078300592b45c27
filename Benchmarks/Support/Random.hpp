#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

// Words of `pool` picked at random up to at least `bytes`, separated by a blank or now and then by
// an escaped line break, as agents' JSON-escaped prose reads.
inline std::string wordText(Random& random, std::span<const char* const> pool, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        if (!text.empty()) text += random.below(10) == 0 ? "\\n" : " ";
        text += pool[random.below(pool.size())];
    }
    return text;
}

}  // namespace brivel::bench
