/*
 * Decodes compressed desktop rectangles straight into a framebuffer of 4 bytes a pixel. A control
 * byte picks a plain fill or filtered pixel data; that data comes raw when short, otherwise
 * through one of four zlib streams. Those streams live across rectangles, since later data may
 * refer back to earlier output, so rectangles must be decoded in the order they arrive. `number`
 * and `read` take from the same input, which makes the order of their calls part of the format.
 * Malformed data throws ClientError.
 */
#include "BrivelCore/Devices/TightDecoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

namespace {

// Also keeps `size + 1` within zlib's 32-bit counters. A 4096 × 4096 rectangle at 3 bytes a pixel
// needs 50,331,648 bytes and still fits.
constexpr std::size_t inflateLimit = 67'108'864;

[[noreturn]] void invalidCompression() { throw ClientError("无效的远程压缩数据。"); }
[[noreturn]] void invalidTight() { throw ClientError("无效的 Tight 图像。"); }

// Writes the lowest byte first whatever the machine's byte order: 0x102030 becomes 30 20 10 00,
// that is blue, green, red and a zero. There is no bounds check; the caller's rectangle must lie
// inside `pixels`.
inline void store(Data& pixels, std::size_t pixel, std::uint32_t value) {
    std::uint8_t* p = pixels.data() + pixel * 4;
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t tpixel(const std::uint8_t* rgb) {
    return (std::uint32_t(rgb[0]) << 16) | (std::uint32_t(rgb[1]) << 8) | rgb[2];
}

}  // namespace

// Held on the heap so that the header needs no zlib and the z_stream keeps its address, which
// zlib's inner state points back to.
struct DesktopInflater::State {
    z_stream stream{};
};

DesktopInflater::DesktopInflater() : state_(std::make_unique<State>()) {}

// Only a stream that inflateInit has set up holds zlib memory, hence the flag.
DesktopInflater::~DesktopInflater() {
    if (started_) inflateEnd(&state_->stream);
}

std::span<const std::uint8_t> DesktopInflater::decode(std::span<const std::uint8_t> input, std::size_t size) {
    if (input.empty() || size < 1 || size > inflateLimit) invalidCompression();
    z_stream& stream = state_->stream;
    // Set up on first use, and again after a stream has reached its end. Otherwise the earlier
    // state stays, because new input may refer back to bytes of earlier calls.
    if (!started_) {
        stream = z_stream{};
        if (inflateInit(&stream) != Z_OK) invalidCompression();
        started_ = true;
    }
    // zlib's counters are 32-bit; both sizes are below 64 MiB here (the input through the read limit).
    if (input.size() > inflateLimit) invalidCompression();
    // One byte of room beyond `size` tells surplus output apart from an exact fit.
    if (output_.size() < size + 1) output_.resize(size + 1);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output_.data();
    stream.avail_out = static_cast<uInt>(size + 1);
    int status = inflate(&stream, Z_SYNC_FLUSH);
    // All input must be used and just the spare byte left. For size 100, avail_out starts at 101:
    // 100 bytes leave 1, while 99 leave 2 and 101 leave 0, and both of those throw.
    if ((status != Z_OK && status != Z_STREAM_END) || stream.avail_in != 0 || stream.avail_out != 1)
        invalidCompression();
    // The stream is complete, so its memory goes now and the next call starts a new one.
    if (status == Z_STREAM_END) {
        inflateEnd(&stream);
        started_ = false;
    }
    return {output_.data(), size};
}

TightDecoder::TightDecoder() {
    for (auto& stream : streams_) stream = std::make_unique<DesktopInflater>();
}

// The top bit of the first two bytes says that another follows; the third gives all its 8 bits.
// Bytes 0x90 0x4E give 16 + (78 << 7) = 10,000. The largest result is 4,194,303, well below
// `inflateLimit`.
std::uint32_t TightDecoder::compactLength(const Number& number) {
    std::uint32_t b0 = number(1);
    std::uint32_t length = b0 & 127;
    if (b0 < 128) return length;
    std::uint32_t b1 = number(1);
    length += (b1 & 127) << 7;
    if (b1 < 128) return length;
    return length + (number(1) << 14);
}

void TightDecoder::decode(int x, int y, int w, int h, int stride, Data& pixels, const Number& number,
                          const Read& read) {
    const std::uint32_t control = number(1);
    // The low four bits each restart one stream, before the type is looked at, so a plain fill can
    // restart streams too.
    for (int bit = 0; bit < 4; ++bit)
        if (control & (1u << bit)) streams_[bit] = std::make_unique<DesktopInflater>();
    // Type 8 is a fill. Below it, bits 4 and 5 choose the stream and bit 6 announces a filter
    // byte: 0x51 restarts stream 0, reads a filter and inflates with stream 1.
    const std::uint32_t type = control >> 4;
    const std::size_t rowStride = static_cast<std::size_t>(stride);
    if (type == 8) {
        const std::uint32_t value = tpixel(read(3).data());
        std::uint8_t pattern[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), 0};
        for (int i = 0; i < h; ++i) {
            std::uint8_t* row = pixels.data() + ((std::size_t(y) + i) * rowStride + x) * 4;
            for (int j = 0; j < w; ++j) std::memcpy(row + std::size_t(j) * 4, pattern, 4);
        }
        return;
    }
    if (type > 8) invalidTight();

    enum class Filter { copy, palette, gradient } filter = Filter::copy;
    if (control & 0x40) {
        switch (number(1)) {
            case 0: filter = Filter::copy; break;
            case 1: filter = Filter::palette; break;
            case 2: filter = Filter::gradient; break;
            default: invalidTight();
        }
    }
    std::array<std::uint32_t, 256> palette{};
    std::size_t colours = 0;
    if (filter == Filter::palette) {
        // The byte holds the count less one, so the count is at most 256 and fits `palette`.
        colours = number(1) + 1;
        if (colours < 2) invalidTight();
        // Copied into `palette` at once, because the next read ends the life of `entries`.
        auto entries = read(static_cast<std::int64_t>(colours * 3));
        for (std::size_t k = 0; k < colours; ++k) palette[k] = tpixel(entries.data() + k * 3);
    }
    const std::size_t width = static_cast<std::size_t>(w);
    std::size_t rowLength = width * 3;
    // Two colours take one bit a pixel with each row padded to whole bytes: width 10 gives 2
    // bytes. More colours take one byte a pixel.
    if (filter == Filter::palette) rowLength = colours == 2 ? (width + 7) / 8 : width;
    const std::size_t dataSize = rowLength * static_cast<std::size_t>(h);

    const std::uint8_t* data;
    // Short data comes uncompressed and without a length: 3 pixels of plain colour are 9 bytes and
    // raw, 4 are 12 and compressed.
    if (dataSize < 12) {
        data = read(static_cast<std::int64_t>(dataSize)).data();
    } else {
        const std::uint32_t length = compactLength(number);
        auto compressed = read(length);
        data = streams_[(control >> 4) & 3]->decode(compressed, dataSize).data();
    }

    for (int i = 0; i < h; ++i) {
        const std::uint8_t* row = data + std::size_t(i) * rowLength;
        const std::size_t base = (std::size_t(y) + i) * rowStride + x;
        switch (filter) {
            case Filter::copy:
                for (std::size_t j = 0; j < width; ++j) store(pixels, base + j, tpixel(row + 3 * j));
                break;
            case Filter::palette:
                if (colours == 2) {
                    // The leftmost pixel is the highest bit: pixel 9 is bit 6 of the second byte.
                    // One bit cannot point past two colours, so no check is needed.
                    for (std::size_t j = 0; j < width; ++j)
                        store(pixels, base + j, palette[(row[j / 8] >> (7 - j % 8)) & 1]);
                } else {
                    for (std::size_t j = 0; j < width; ++j) {
                        if (row[j] >= colours) invalidTight();
                        store(pixels, base + j, palette[row[j]]);
                    }
                }
                break;
            case Filter::gradient:
                // Neighbours are read back from `pixels`, so rows must go top down and pixels left
                // to right. Beyond the rectangle's top and left edges they count as 0, whatever
                // the framebuffer holds there.
                for (std::size_t j = 0; j < width; ++j) {
                    const std::uint8_t* here = pixels.data() + (base + j) * 4;
                    const std::uint8_t* left = j > 0 ? here - 4 : nullptr;
                    const std::uint8_t* up = i > 0 ? here - rowStride * 4 : nullptr;
                    const std::uint8_t* upLeft = (i > 0 && j > 0) ? up - 4 : nullptr;
                    std::uint32_t value = 0;
                    // Channels in the framebuffer sit at bytes 2 (red), 1 (green), 0 (blue).
                    for (int c = 0; c < 3; ++c) {
                        const int at = 2 - c;
                        int prediction = (up ? up[at] : 0) + (left ? left[at] : 0) - (upLeft ? upLeft[at] : 0);
                        // Up 200, left 100 and up-left 30 predict 270, clamped to 255; a data byte
                        // of 3 then gives 258, which wraps to 2.
                        prediction = std::clamp(prediction, 0, 255);
                        value = (value << 8) | std::uint8_t(row[3 * j + c] + prediction);
                    }
                    store(pixels, base + j, value);
                }
                break;
        }
    }
}

}  // namespace brivel
