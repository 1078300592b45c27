/*
 * Hashes a byte stream with XXH64, taken in pieces. Reset seeds four lanes, update feeds them
 * whole 32-byte stripes and keeps the remainder in the state, and digest folds lanes and remainder
 * into a local hash without changing the state. Reset must come before the first update, and fewer
 * than 32 bytes are pending between calls.
 */
#include "BrivelUnzst/xxh64.h"

#include <bit>
#include <cstring>

#include "BrivelUnzst/loads.hpp"
#include "BrivelUnzst/xxh64_round.hpp"

namespace {

constexpr uint64_t prime1 = unzst_detail::xxh64Prime1;
constexpr uint64_t prime2 = unzst_detail::xxh64Prime2;
constexpr uint64_t prime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t prime5 = 0x27D4EB2F165667C5ULL;

using unzst_detail::load32;
using unzst_detail::load64;

inline uint64_t round(uint64_t lane, uint64_t input) {
    unzst_detail::xxh64_round(lane, input);
    return lane;
}

// The lane goes through a round of its own, starting from zero, before it is mixed into the hash.
inline uint64_t merge(uint64_t hash, uint64_t lane) {
    hash ^= round(0, lane);
    return hash * prime1 + prime4;
}

inline void stripe(uint64_t* lanes, const uint8_t* p) {
    for (int i = 0; i < 4; ++i) lanes[i] = round(lanes[i], load64(p + 8 * i));
}

}  // namespace

extern "C" void unzst_xxh64_reset(unzst_xxh64_state* state, uint64_t seed) {
    std::memset(state, 0, sizeof *state);
    state->seed = seed;
    state->lanes[0] = seed + prime1 + prime2;
    state->lanes[1] = seed + prime2;
    state->lanes[2] = seed;
    state->lanes[3] = seed - prime1;
}

extern "C" void unzst_xxh64_update(unzst_xxh64_state* state, const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    state->length += count;
    if (state->pendingCount + count < 32) {
        // An empty piece may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (count) std::memcpy(state->pending + state->pendingCount, p, count);
        state->pendingCount += uint32_t(count);
        return;
    }
    if (state->pendingCount) {
        // With 20 bytes pending and 15 new ones, fill is 12: that stripe is hashed and the last 3
        // bytes become the new pending start.
        const size_t fill = 32 - state->pendingCount;
        std::memcpy(state->pending + state->pendingCount, p, fill);
        stripe(state->lanes, state->pending);
        p += fill;
        count -= fill;
        state->pendingCount = 0;
    }
    // The lanes stay in registers through the stripes: through the state, every store to a lane
    // would have to wait for the bytes' loads, which may alias it.
    uint64_t v1 = state->lanes[0], v2 = state->lanes[1], v3 = state->lanes[2], v4 = state->lanes[3];
    for (; count >= 32; p += 32, count -= 32) {
        v1 = round(v1, load64(p));
        v2 = round(v2, load64(p + 8));
        v3 = round(v3, load64(p + 16));
        v4 = round(v4, load64(p + 24));
    }
    state->lanes[0] = v1, state->lanes[1] = v2, state->lanes[2] = v3, state->lanes[3] = v4;
    if (count) std::memcpy(state->pending, p, count);
    state->pendingCount = uint32_t(count);
}

extern "C" uint64_t unzst_xxh64_digest(const unzst_xxh64_state* state) {
    uint64_t hash;
    // Pending never keeps 32 bytes, so from this length on the lanes have taken at least one
    // stripe; below it they hold only their starting values and the seed is used instead.
    if (state->length >= 32) {
        const uint64_t* v = state->lanes;
        hash = std::rotl(v[0], 1) + std::rotl(v[1], 7) + std::rotl(v[2], 12) + std::rotl(v[3], 18);
        for (int i = 0; i < 4; ++i) hash = merge(hash, v[i]);
    } else {
        hash = state->seed + prime5;
    }
    hash += state->length;
    const uint8_t* p = state->pending;
    size_t left = state->pendingCount;
    // The tail goes in by eights, then at most one four, then single bytes: 15 bytes make one, one
    // and three steps.
    for (; left >= 8; p += 8, left -= 8) {
        hash ^= round(0, load64(p));
        hash = std::rotl(hash, 27) * prime1 + prime4;
    }
    if (left >= 4) {
        hash ^= uint64_t(load32(p)) * prime1;
        hash = std::rotl(hash, 23) * prime2 + prime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        hash ^= *p * prime5;
        hash = std::rotl(hash, 11) * prime1;
    }
    // Shifting high bits down lets the low 32 bits, the part a Zstandard frame stores, depend on
    // the whole hash.
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

extern "C" uint64_t unzst_xxh64(const void* bytes, size_t count, uint64_t seed) {
    unzst_xxh64_state state;
    unzst_xxh64_reset(&state, seed);
    unzst_xxh64_update(&state, bytes, count);
    return unzst_xxh64_digest(&state);
}
