#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brivel::WaveFile {

// The sound of a RIFF WAVE file, its samples as floats from −1 to 1, channels interleaved.
struct Audio {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;
};

// Integer PCM of 8, 16, 24 or 32 bits, or 32-bit float; none for anything else or a damaged
// file. A data chunk whose stated size runs past the end (as a writer that never came back to
// fix it leaves) is read to the end of the bytes.
std::optional<Audio> read(std::string_view bytes);

}  // namespace brivel::WaveFile
