#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brivel::ImageSource {

enum class Format { png, jpeg, gif };

// What a picture's file structure says without decoding a pixel.
struct Properties {
    Format format = Format::png;
    std::optional<std::int64_t> width;  // pixels of the first image (a GIF's logical screen); none
    std::optional<std::int64_t> height; // when the header cannot be read
    // The structure runs to its end marker with nothing cut off or damaged, and holds image data
    // after its header (a JPEG scan after the frame header, a PNG's IDAT, a GIF image's data).
    bool complete = false;
};

// The properties of PNG, JPEG or GIF data, known by their signatures; none for anything else.
std::optional<Properties> properties(std::span<const std::uint8_t> data);

// The EXIF orientation (1–8, as the TIFF tag numbers them) of JPEG or PNG data; 1 — upright as
// stored — when the data carries none or an unreadable one. Only the header part is looked at (the
// JPEG markers before the scan, the PNG chunks before the image data), so a file's start is enough.
int orientation(std::span<const std::uint8_t> data);

}  // namespace brivel::ImageSource
