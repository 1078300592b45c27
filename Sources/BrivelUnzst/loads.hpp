#pragma once

// Little-endian words read from unaligned bytes, as the decoder and the hash take them.

#include <bit>
#include <cstdint>
#include <cstring>

namespace unzst_detail {

static_assert(std::endian::native == std::endian::little, "words are read little-endian directly");

template <class Word>
inline Word load(const uint8_t* p) {
    Word value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
inline uint16_t load16(const uint8_t* p) { return load<uint16_t>(p); }
inline uint32_t load24(const uint8_t* p) { return load16(p) | uint32_t(p[2]) << 16; }
inline uint32_t load32(const uint8_t* p) { return load<uint32_t>(p); }
inline uint64_t load64(const uint8_t* p) { return load<uint64_t>(p); }

}  // namespace unzst_detail
