#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "BrivelCore/Foundation/Bitmap.hpp"

namespace brivel {

// A failure of the media libraries: a file that cannot be opened or read, a frame that cannot be
// decoded or converted.
class MediaError : public std::runtime_error {
public:
    explicit MediaError(const std::string& message) : std::runtime_error(message) {}
};

// One video or animation opened for its frames (FFmpeg). A movie is read only from its own file
// through the QuickTime/MP4 reader: no other protocol, no data references to other files or
// places. One thread at a time uses an asset.
class MediaAsset {
public:
    // An MP4, MOV or M4V file; throws MediaError when it cannot be opened.
    static MediaAsset movie(const std::filesystem::path& file);
    // A GIF held in memory, which must outlive the asset; throws MediaError when it cannot be opened.
    static MediaAsset gif(std::span<const std::uint8_t> data);

    ~MediaAsset();
    MediaAsset(MediaAsset&&) noexcept;
    MediaAsset& operator=(MediaAsset&&) noexcept;

    // Seconds; NaN when the container does not say.
    double duration() const;
    // Some audio or video track has a decoder here.
    bool playable() const;
    // Video tracks, cover pictures not counted.
    std::size_t videoTracks() const;

    // A frame of the first video track whose time lies within [seconds - before, seconds + after],
    // turned upright by the track's rotation and scaled down to fit a square of `maxPixels`
    // (never enlarged). Throws MediaError when no such frame can be decoded.
    Bitmap frame(double seconds, double before, double after, int maxPixels);

private:
    struct State;
    explicit MediaAsset(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace brivel
