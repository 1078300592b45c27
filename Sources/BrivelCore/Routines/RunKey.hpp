#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

// Positions in a list of runs by run identifier, for lookups all over a long log: one flat array
// probed in line, so that a lookup reads one cache line where a map of nodes reads a bucket and
// then a node elsewhere in memory.
class Positions {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Room for `count` runs; at least half the slots stay free, so a probe ends soon.
    explicit Positions(std::size_t count) {
        std::size_t size = 16;
        while (size < count * 2) size *= 2;
        slots_.resize(size);
    }

    // Gives `id` the position; a later call for the same identifier replaces it.
    void assign(const UUID& id, std::uint32_t position) {
        Slot& slot = slots_[slotOf(id)];
        words(id, slot.key);
        slot.position = position;
    }

    // The position of `id`, or `none`.
    std::uint32_t find(const UUID& id) const { return slots_[slotOf(id)].position; }

private:
    struct Slot {
        std::uint64_t key[2] = {0, 0};
        std::uint32_t position = none;  // `none` marks a free slot
    };

    // The slot that holds `id`, else the free slot where it belongs.
    std::size_t slotOf(const UUID& id) const {
        std::uint64_t key[2];
        words(id, key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = Hash()(id) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.position == none || ((slot.key[0] ^ key[0]) | (slot.key[1] ^ key[1])) == 0) return at;
        }
    }

    std::vector<Slot> slots_;
};

}  // namespace brivel::RunKey
