#pragma once

// The XXH64 lane step, shared by the hash and by the decoder's loop that hashes its output as it
// goes; `Lane` is one 64-bit lane or a vector of them.

#include <cstdint>

namespace unzst_detail {

constexpr uint64_t xxh64Prime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t xxh64Prime2 = 0xC2B2AE3D27D4EB4FULL;

// One lane's step over eight input bytes. The arithmetic wraps modulo 2^64 by design. (By
// reference: a vector passed by value would depend on the instruction set for its ABI.)
template <class Lane>
[[gnu::always_inline]] inline void xxh64_round(Lane& lane, const Lane& input) {
    lane += input * xxh64Prime2;
    lane = (lane << 31) | (lane >> 33);
    lane *= xxh64Prime1;
}

}  // namespace unzst_detail
