#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel::RunKey {

// Run identifiers compared and hashed as two machine words, inline. The routine history and the
// reply of a run scan the whole group-chat log; a comparison without a library call lets the
// processor look ahead over many events at once, which is what keeps a long log's scan linear.
inline void words(const UUID& id, std::uint64_t (&out)[2]) { std::memcpy(out, id.bytes().data(), 16); }

inline bool same(const UUID& a, const UUID& b) {
    std::uint64_t x[2], y[2];
    words(a, x);
    words(b, y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

inline bool same(const std::optional<UUID>& a, const UUID& b) { return a && same(*a, b); }

struct Hash {
    std::size_t operator()(const UUID& id) const noexcept {
        std::uint64_t x[2];
        words(id, x);
        return static_cast<std::size_t>((x[0] ^ (x[1] * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL >> 7);
    }
};

struct Equal {
    bool operator()(const UUID& a, const UUID& b) const noexcept { return same(a, b); }
};

}  // namespace brivel::RunKey
