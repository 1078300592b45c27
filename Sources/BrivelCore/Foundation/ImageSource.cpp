/*
 * Walks the container structure of PNG, JPEG and GIF bytes to report size, completeness and EXIF
 * orientation without decoding pixels. The two public functions pick a walker by signature, and
 * the PNG and JPEG walkers rely on that match for their fixed starting offsets. Damage is not an
 * error: a size walker returns what it has found so far with `complete` still false, and the
 * orientation walkers answer 1.
 */
#include "BrivelCore/Foundation/ImageSource.hpp"

#include <zlib.h>

#include <cstring>
#include <string_view>

namespace brivel::ImageSource {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t bigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint16_t littleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }

bool startsWith(Bytes data, std::string_view signature) {
    return data.size() >= signature.size() && std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

// A structure that reaches its end marker is complete only with a header and the data that
// shows the picture: a header and an end marker alone decode to nothing.
void finish(Properties& result, bool imageData) { result.complete = result.width.has_value() && imageData; }

// Chunk by chunk from the signature to IEND, every length inside the data and every CRC right,
// with image data (IDAT) after the header.
Properties png(Bytes data) {
    Properties result;
    result.format = Format::png;
    std::size_t at = 8;
    bool first = true, imageData = false;
    // Length, type and CRC take 12 bytes besides the data. The subtraction cannot wrap: the
    // signature guarantees 8 bytes, and the length check below keeps `at` within the data.
    while (data.size() - at >= 12) {
        const std::uint32_t length = bigEndian32(&data[at]);
        if (length > data.size() - at - 12) return result;
        const std::uint8_t* type = &data[at + 4];
        const std::uint32_t stored = bigEndian32(&data[at + 8 + length]);
        // The CRC covers the type and the data but not the length field, hence 4 + length.
        if (crc32(crc32(0, nullptr, 0), type, 4 + length) != stored) return result;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return result;
            const std::uint32_t width = bigEndian32(&data[at + 8]), height = bigEndian32(&data[at + 12]);
            if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return result;
            result.width = width;
            result.height = height;
            first = false;
        }
        at += 12 + length;
        if (std::memcmp(type, "IDAT", 4) == 0) imageData = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            finish(result, imageData);
            return result;
        }
    }
    return result;
}

// Marker segments up to the scan, then the entropy-coded data to the end-of-image marker; a scan
// must follow the frame header.
Properties jpeg(Bytes data) {
    Properties result;
    result.format = Format::jpeg;
    std::size_t at = 2;
    bool scanning = false, scanned = false;
    while (at < data.size()) {
        if (scanning) {
            if (data[at] != 0xFF) {
                ++at;
                continue;
            }
            if (at + 1 >= data.size()) return result;
            const std::uint8_t next = data[at + 1];
            // Inside a scan, FF 00 stands for a data byte FF, and FF D0 to FF D7 are restart
            // markers, so neither ends it. After FF FF only one byte is skipped, as the second FF
            // may begin a marker.
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            // Any other marker ends the scan. `at` still points to its FF, so the code below reads
            // it like a marker before the scan; a file with several scans passes here after each.
            scanning = false;
        }
        if (data[at] != 0xFF) return result;
        while (at < data.size() && data[at] == 0xFF) ++at;  // fill bytes
        if (at >= data.size()) return result;
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9) {
            finish(result, scanned);
            return result;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (data.size() - at < 2) return result;
        const std::uint16_t length = bigEndian16(&data[at]);
        if (length < 2 || length > data.size() - at) return result;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !result.width) {
            // The segment begins with two length bytes and one of precision, then height before
            // width; the eighth byte is the component count.
            if (length < 8) return result;
            const std::uint16_t height = bigEndian16(&data[at + 3]), width = bigEndian16(&data[at + 5]);
            if (width == 0 || height == 0) return result;
            result.width = width;
            result.height = height;
        }
        at += length;
        if (marker == 0xDA) {
            if (!result.width) return result;  // a scan before any frame header
            scanning = scanned = true;
        }
    }
    return result;
}

// Skips data sub-blocks up to their terminator; false when they run past the end. `bytes` counts
// the data they hold.
bool skipSubBlocks(Bytes data, std::size_t& at, std::size_t& bytes) {
    while (at < data.size()) {
        // Each sub-block starts with its size: 02 AA BB 00 moves `at` by 4 and adds 2 to `bytes`.
        const std::uint8_t size = data[at++];
        if (size == 0) return true;
        if (size > data.size() - at) return false;
        at += size;
        bytes += size;
    }
    return false;
}

// The logical screen, then extensions and images block by block to the trailer.
Properties gif(Bytes data) {
    Properties result;
    result.format = Format::gif;
    if (data.size() < 13) return result;
    const std::uint16_t width = littleEndian16(&data[6]), height = littleEndian16(&data[8]);
    if (width == 0 || height == 0) return result;
    result.width = width;
    result.height = height;
    std::size_t at = 13;
    // Bit 7 announces a colour table of 3 × 2^(n + 1) bytes, n being the low three bits: 0xF7
    // gives 768. If that runs past the end, the loop does not start and the result stays
    // incomplete.
    if (data[10] & 0x80) at += 3u << ((data[10] & 0x07) + 1);
    std::size_t extensionBytes = 0, imageBytes = 0;
    while (at < data.size()) {
        const std::uint8_t block = data[at++];
        if (block == 0x3B) {
            // An image whose sub-blocks hold no bytes does not count as image data.
            finish(result, imageBytes > 0);
            return result;
        }
        if (block == 0x21) {
            if (at >= data.size()) return result;
            ++at;  // the extension's label
            if (!skipSubBlocks(data, at, extensionBytes)) return result;
        } else if (block == 0x2C) {
            if (data.size() - at < 9) return result;
            const std::uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 0x07) + 1);
            if (at >= data.size()) return result;
            ++at;  // the LZW minimum code size
            if (!skipSubBlocks(data, at, imageBytes)) return result;
        } else {
            return result;
        }
    }
    return result;
}

// The orientation tag (0x0112) of a TIFF structure's first directory, as EXIF stores it.
int tiffOrientation(Bytes tiff) {
    if (tiff.size() < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) { return little ? littleEndian16(&tiff[at]) : bigEndian16(&tiff[at]); };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t directory = u32(4);
    // The size is at least 8 here, so the subtraction cannot wrap; two bytes must remain for the
    // entry count.
    if (directory > tiff.size() - 2) return 1;
    const std::uint16_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // An entry has 12 bytes: tag 2, type 2, count 4, value 4.
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (entry + 12 > tiff.size()) return 1;
        if (u16(entry) != 0x0112) continue;
        // A SHORT, one of it, held in the entry itself.
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
        // A SHORT fills the first two of the four value bytes in either byte order: 00 06 00 00 in
        // an MM structure gives 6.
        const std::uint16_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int jpegOrientation(Bytes data) {
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF) return 1;
        while (at < data.size() && data[at] == 0xFF) ++at;
        // Leaves room for the marker byte and the two length bytes read below.
        if (at + 3 > data.size()) return 1;
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9 || marker == 0xDA) return 1;  // the scan comes after every EXIF segment
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const std::uint16_t length = bigEndian16(&data[at]);
        if (length < 2 || length > data.size() - at) return 1;
        const Bytes segment = data.subspan(at + 2, length - 2);
        // APP1 segments with other content, such as XMP, are passed over. The signature needs its
        // explicit size because a plain conversion of the literal would stop at its first zero
        // byte.
        if (marker == 0xE1 && startsWith(segment, std::string_view("Exif\0\0", 6))) return tiffOrientation(segment.subspan(6));
        at += length;
    }
    return 1;
}

int pngOrientation(Bytes data) {
    std::size_t at = 8;
    // Unlike png, this checks no CRC, so a damaged chunk can still yield an orientation; a chunk
    // that is cut off gives 1.
    while (data.size() >= at + 12) {
        const std::uint32_t length = bigEndian32(&data[at]);
        if (length > data.size() - at - 12) return 1;
        const std::uint8_t* type = &data[at + 4];
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return 1;
        // eXIf holds the TIFF structure directly, without the Exif prefix of a JPEG segment.
        if (std::memcmp(type, "eXIf", 4) == 0) return tiffOrientation(data.subspan(at + 8, length));
        at += 12 + length;
    }
    return 1;
}

}  // namespace

int orientation(std::span<const std::uint8_t> data) {
    // The third byte is already the FF of the next marker, which is why the JPEG walkers start at
    // offset 2.
    if (startsWith(data, "\xFF\xD8\xFF")) return jpegOrientation(data);
    if (startsWith(data, "\x89PNG\r\n\x1A\n")) return pngOrientation(data);
    return 1;
}

std::optional<Properties> properties(std::span<const std::uint8_t> data) {
    if (startsWith(data, "\x89PNG\r\n\x1A\n")) return png(data);
    if (startsWith(data, "\xFF\xD8\xFF")) return jpeg(data);
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) return gif(data);
    return std::nullopt;
}

}  // namespace brivel::ImageSource
