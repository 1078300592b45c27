#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivel::bench {

// Evicts whatever a call read or freed from every cache level, by walking a buffer larger than
// the last-level cache. Timing each call after this measures a small log and a large one under
// the same conditions, instead of a small log that stays cached from one call to the next
// against a large one that cannot.
inline void flushCaches() {
    static std::vector<std::uint64_t> buffer(std::size_t(128) << 20 >> 3);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < buffer.size(); i += 8) sum += ++buffer[i];
    benchmark::DoNotOptimize(sum);
}

}  // namespace brivel::bench
