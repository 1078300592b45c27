#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/MediaAsset.hpp"
#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/Process.hpp"

namespace brivel::StudioMedia {

// Makes a clip with the real ffmpeg from lavfi sources: `arguments` name the inputs and options.
inline void make(const std::filesystem::path& file, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-nostdin", "-v", "error", "-y"});
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", file.string()});
    const Process::Result result = Process::run(MediaTool::ffmpeg, arguments);
    ASSERT_TRUE(result.succeeded()) << file;
}

// `seconds` of one colour (an ffmpeg colour name), optionally with a tone.
inline void colourClip(const std::filesystem::path& file, const std::string& colour, double seconds, bool sound,
                       const std::string& size = "320x240") {
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "color=c=" + colour + ":s=" + size + ":r=30:d=" + std::to_string(seconds)};
    if (sound) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:d=" + std::to_string(seconds),
                                           "-c:a", "aac", "-shortest"});
    }
    make(file, arguments);
}

// The RGBA pixel at (x, y) of the frame near `seconds`.
inline std::array<int, 3> pixel(const std::filesystem::path& file, double seconds, int x, int y) {
    MediaAsset movie = MediaAsset::movie(file);
    const Bitmap frame = movie.frame(seconds, 0.05, 0.05, 4096);
    const std::size_t at = (static_cast<std::size_t>(y) * frame.width + x) * 4;
    return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2]};
}

}  // namespace brivel::StudioMedia
