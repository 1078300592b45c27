/*
 * Turns the bytes of a RIFF WAVE file into float samples in one forward walk over its chunks. A
 * "fmt " chunk settles the channels, rate and sample format; the first data chunk after it is
 * decoded by that format and ends the walk, so whatever follows the sound is not looked at. Chunks
 * of other kinds are stepped over.
 */
#include "BrivelCore/Foundation/WaveFile.hpp"

#include <cstring>

namespace brivel::WaveFile {

namespace {

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t little16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// `bits` must be 8, 16, 24 or 32, which read() checks beforehand; the default case stands for 32.
// Float samples pass through as stored, without clamping.
float sample(const unsigned char* p, int bits, bool floating) {
    if (floating) {
        float value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    switch (bits) {
        // 8-bit samples are unsigned with silence at 128: 0 gives −1, 128 gives 0, 255 gives about
        // 0.992.
        case 8: return (float(p[0]) - 128.0f) / 128.0f;
        case 16: return float(static_cast<std::int16_t>(little16(p))) / 32768.0f;
        case 24: {
            std::int32_t value = std::int32_t(p[0]) | std::int32_t(p[1]) << 8 | std::int32_t(p[2]) << 16;
            // Bit 23 is the sign: bytes FF FF FF read as 16777215, and taking away 16777216 gives
            // −1.
            if (value & 0x800000) value -= 0x1000000;
            return float(value) / 8388608.0f;
        }
        default: return float(static_cast<std::int32_t>(little32(p))) / 2147483648.0f;
    }
}

}  // namespace

std::optional<Audio> read(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return std::nullopt;
    std::optional<Audio> audio;
    int bits = 0;
    bool floating = false;
    std::size_t at = 12;
    while (size - at >= 8) {
        const unsigned char* chunk = bytes + at;
        const std::size_t length = little32(chunk + 4);
        const std::size_t available = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > available) return std::nullopt;
            std::uint16_t format = little16(chunk + 8);
            if (format == 0xFFFE && length >= 40) format = little16(chunk + 8 + 24);  // the extensible form's subformat
            Audio found;
            found.channels = little16(chunk + 10);
            found.sampleRate = static_cast<int>(little32(chunk + 12));
            bits = little16(chunk + 22);
            floating = format == 3;
            // A rate of 2^31 or more turns negative in the cast and is refused here. Zero channels
            // would make frameBytes, a divisor below, zero.
            if ((format != 1 && format != 3) || found.channels == 0 || found.sampleRate <= 0) return std::nullopt;
            if (floating ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return std::nullopt;
            audio = found;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!audio) return std::nullopt;
            const std::size_t frameBytes = std::size_t(audio->channels) * std::size_t(bits / 8);
            // Drops a partial last frame: 16-bit stereo has 4-byte frames, so 10 bytes count as 8,
            // giving 2 frames and 4 samples.
            const std::size_t data = std::min(length, available) / frameBytes * frameBytes;
            audio->frames = static_cast<std::int64_t>(data / frameBytes);
            audio->samples.reserve(data / std::size_t(bits / 8));
            for (std::size_t offset = 0; offset < data; offset += std::size_t(bits / 8)) {
                audio->samples.push_back(sample(chunk + 8 + offset, bits, floating));
            }
            return audio;
        }
        if (length > available) return std::nullopt;
        at += 8 + length + (length & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

}  // namespace brivel::WaveFile
