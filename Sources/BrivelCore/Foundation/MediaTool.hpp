#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <cmath>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/MediaAsset.hpp"
#include "BrivelCore/Foundation/Process.hpp"

namespace brivel::MediaTool {

// The FFmpeg command-line tools of the system.
inline const std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";
inline const std::filesystem::path ffprobe = "/usr/bin/ffprobe";

// What ffprobe says of one file's first video and first audio stream.
struct Probe {
    bool hasVideo = false;
    double videoStart = 0;                // seconds
    double videoDuration = std::nan("");  // seconds; NaN when the file does not say
    int width = 0;                        // the stored picture, before rotation
    int height = 0;
    int rotation = 0;  // degrees of the display matrix (0, 90, 180, 270, or as stored)
    std::size_t frames = 0;  // counted frames of the video stream when asked for, else 0
    bool hasAudio = false;
    double audioStart = 0;
    double audioDuration = std::nan("");
};

// Runs ffprobe on the file with a deadline of 30 s, its output capped at 4 MiB. `countFrames`
// decodes the whole video stream to count its frames. Throws MediaError when the file cannot be
// read as media.
Probe probe(const std::filesystem::path& file, bool countFrames = false, const Cancellation& cancellation = {});

// Runs ffmpeg with these arguments (after "-nostdin -hide_banner -loglevel error"), its own
// standard error kept up to 64 KiB, until it ends or the deadline passes. Throws MediaError with
// ffmpeg's last message on a failure or at the deadline, CancellationError when cancelled. With an
// `outputCap` its standard output is read and returned; more than the cap is a MediaError.
std::string run(std::vector<std::string> arguments, std::chrono::seconds deadline, const Cancellation& cancellation = {},
                std::size_t outputCap = 0);

// ffmpeg's last line of standard error, for a message.
std::string lastLine(const std::string& error);

}  // namespace brivel::MediaTool
