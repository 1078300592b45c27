#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Bitmap.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::StudioSlide {

// Frames of a slide of `seconds`: seconds × 24 rounded (halves away from zero), at least 2.
std::int64_t frameCount(double seconds);

// The picture of an image file, upright, at most 2048 pixels on its longer side. Throws
// ClientError "无法读取图片：<file name>" when the file yields no picture.
Bitmap photo(const std::filesystem::path& file, const Cancellation& cancellation = {});

// Draws the frames that write() encodes, in order, handing each to `sink` as BGRA bytes (top row
// first, width × 4 bytes a row); the bytes stay valid until the sink returns.
void frames(const std::optional<Bitmap>& photo, const std::string& text, double seconds, bool vertical,
            const std::function<void(const std::uint8_t*, std::size_t)>& sink);

// Writes a silent H.264 MP4 of frameCount(seconds) frames at 24 per second, 720 × 1280 when
// `vertical`, else 1280 × 720, to `to`: the photo fitted on a dark background zooming in by up to
// 5 %, or, without a photo, the first 60 characters of `text` drifting up under a growing accent
// bar. Nothing is replaced at `to`; a failed write leaves no file there. Throws ClientError with
// the writer's sentences, CancellationError when cancelled.
void write(const std::optional<std::filesystem::path>& photo, const std::string& text, double seconds,
           bool vertical, const std::filesystem::path& to, const Cancellation& cancellation = {});

}  // namespace brivel::StudioSlide
