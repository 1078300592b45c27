#pragma once

// The two decoders of compressed remote desktop rectangles: one persistent zlib stream that yields
// an exact number of bytes per call, and the Tight state with its four such streams.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

class DesktopInflater {
public:
    DesktopInflater();
    ~DesktopInflater();
    DesktopInflater(const DesktopInflater&) = delete;
    DesktopInflater& operator=(const DesktopInflater&) = delete;

    // Exactly `size` bytes from `input`, continuing the stream of earlier calls; "无效的远程压缩数据。"
    // for anything else. The bytes stay valid until the next call: the output buffer is kept and
    // only grows, so a frame-sized inflate does not clear megabytes first.
    std::span<const std::uint8_t> decode(std::span<const std::uint8_t> input, std::size_t size);

    bool started() const { return started_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool started_ = false;
    Data output_;
};

class TightDecoder {
public:
    // The next n bytes as one big-endian number, and the next n bytes. Bytes handed out by `read`
    // stay valid only until the next read.
    using Number = std::function<std::uint32_t(int)>;
    using Read = std::function<std::span<const std::uint8_t>(std::int64_t)>;

    TightDecoder();

    // Decodes one rectangle (already inside the framebuffer, at least 1 × 1) into `pixels`, a
    // framebuffer `stride` pixels wide.
    void decode(int x, int y, int w, int h, int stride, Data& pixels, const Number& number, const Read& read);

    // Compact length of the Tight encoding: 1 to 3 bytes, least significant first.
    static std::uint32_t compactLength(const Number& number);

private:
    std::array<std::unique_ptr<DesktopInflater>, 4> streams_;
};

}  // namespace brivel
