/*
 * Speaks the client side of the VNC protocol (RFB) over a pair of receive and send functions.
 * `start` does the handshake, login and format setup and must run first; `nextFrame` then waits
 * for an update, decodes its rectangles into the shared framebuffer and returns a copy of the
 * whole picture. All input passes through one buffer, whose views last only until the next read.
 * Any malformed or oversized input throws, which leaves the stream in the middle of a message.
 */
#include "BrivelCore/Devices/DesktopStream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

namespace {

// The largest framebuffer, 16,777,216 pixels of 4 bytes, is exactly this many bytes, so a full raw
// rectangle still fits in one read.
constexpr std::int64_t readLimit = 67'108'864;
constexpr std::int64_t textLimit = 1'048'576;
constexpr std::int64_t pixelLimit = 16'777'216;
constexpr std::uint32_t desktopSizeEncoding = 4294967073u;  // -223

[[noreturn]] void fail(const char* sentence) { throw ClientError(sentence); }

// Bytes that are not valid UTF-8 count as one replacement character each, so only the checks
// below matter: a greeting is plain ASCII or it is refused.
bool validGreeting(std::span<const std::uint8_t> greeting, int& minor) {
    static constexpr char prefix[] = "RFB 003.";
    if (greeting.size() != 12 || std::memcmp(greeting.data(), prefix, 8) != 0 || greeting[11] != '\n') return false;
    minor = 0;
    for (int k = 8; k < 11; ++k) {
        if (greeting[k] < '0' || greeting[k] > '9') return false;
        minor = minor * 10 + (greeting[k] - '0');
    }
    return minor >= 3;
}

void putU16(Data& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void putU32(Data& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

}  // namespace

DesktopStream::DesktopStream(Receive receive, Send send) : receive_(std::move(receive)), send_(std::move(send)) {}

// Returns a view into the buffer, not a copy. The next read may shift, grow or replace the buffer,
// so a caller that needs the bytes longer must copy them first.
std::span<const std::uint8_t> DesktopStream::read(std::int64_t count) {
    if (count < 0 || count > readLimit) fail("远程数据超出限制。");
    const std::size_t n = static_cast<std::size_t>(count);
    if (buffer_.size() - offset_ < n) {
        // Consumed bytes are dropped only when too few are left, so a run of small reads does not
        // shift the buffer each time.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
        while (buffer_.size() < n) {
            Data chunk = receive_();
            // An empty chunk means the connection has ended; without this check the loop would not
            // finish.
            if (chunk.empty()) fail("远程连接已关闭。");
            bytesReceived_ += static_cast<std::int64_t>(chunk.size());
            if (buffer_.empty()) buffer_ = std::move(chunk);
            else buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        }
    }
    std::span<const std::uint8_t> bytes(buffer_.data() + offset_, n);
    offset_ += n;
    return bytes;
}

// Reads a big-endian number: the bytes 1, 44 give 300. The result holds at most four bytes.
std::uint32_t DesktopStream::number(int count) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : read(count)) value = (value << 8) | byte;
    return value;
}

// Skipped bytes are still buffered in full and fall under the limit of `read`.
void DesktopStream::skip(std::int64_t count) { read(count); }

void DesktopStream::resize(std::int64_t width, std::int64_t height, bool video) {
    if (width < 1 || height < 1 || width * height > pixelLimit) fail("远程分辨率超出支持范围。");
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // An empty framebuffer is also the mark of fast video mode, which `nextFrame` tests.
    if (video) pixels_.clear();
    else pixels_.assign(static_cast<std::size_t>(width * height * 4), 0);
    // The new framebuffer is blank, so the next frame must begin with a full update rather than
    // changes only.
    refresh_ = true;
}

Data DesktopStream::response(const std::string& password, std::span<const std::uint8_t> challenge) {
    if (password.empty() || password.size() > 8 ||
        std::any_of(password.begin(), password.end(), [](char c) { return std::uint8_t(c) < 32 || std::uint8_t(c) > 126; }))
        fail("请使用 1–8 位可打印 ASCII 字符的独立 VNC 密码。");
    std::array<std::uint8_t, 8> key{};
    for (std::size_t k = 0; k < password.size(); ++k) {
        std::uint8_t byte = std::uint8_t(password[k]), reversed = 0;
        // VNC login uses each password byte with its bits reversed as the DES key: 'a', 0x61,
        // becomes 0x86. Shorter passwords leave the remaining key bytes zero.
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1 << bit)) reversed |= std::uint8_t(0x80 >> bit);
        key[k] = reversed;
    }
    auto encrypted = Crypto::desECB(key, challenge);
    // Wiped before the result is checked, because `fail` throws and would skip it.
    Crypto::wipe(key);
    if (!encrypted || encrypted->size() != 16) fail("系统无法完成 VNC 认证。");
    return *encrypted;
}

void DesktopStream::start(const std::string& password, bool compact, bool video, bool localPointer) {
    int minor = 0;
    if (!validGreeting(read(12), minor)) fail("目标端口未提供兼容的 VNC 服务。");
    // The reply names one of three protocol versions: minor 3 to 6 gives 3, 7 gives 7, and
    // anything higher, such as 889, gives 8.
    const int chosen = minor < 7 ? 3 : minor == 7 ? 7 : 8;
    std::string reply = "RFB 003.00" + std::to_string(chosen) + "\n";
    sendBytes(Crypto::bytes(reply));

    static constexpr char noVNCAuth[] = "服务器需启用标准 VNC 密码认证。请勿关闭身份验证。";
    // From 3.7 on, the server lists its security types and the client picks one; before that, the
    // server dictates a single four-byte type. Type 2 is VNC password authentication, the only one
    // accepted.
    if (minor >= 7) {
        const std::uint32_t count = number(1);
        if (count == 0) fail(noVNCAuth);
        auto types = read(count);
        if (std::find(types.begin(), types.end(), 2) == types.end()) fail(noVNCAuth);
        const std::uint8_t choice = 2;
        sendBytes({&choice, 1});
    } else if (number(4) != 2) {
        fail(noVNCAuth);
    }

    auto challengeBytes = read(16);
    Data challenge(challengeBytes.begin(), challengeBytes.end());
    sendBytes(response(password, challenge));
    if (number(4) != 0) fail("VNC 验证失败，请检查独立桌面密码。");

    const std::uint8_t shared = 1;
    sendBytes({&shared, 1});

    const std::uint32_t width = number(2);
    const std::uint32_t height = number(2);
    resize(width, height, video);
    // The server's own pixel format is passed over, since the client sets its own below.
    skip(16);
    const std::uint32_t nameLength = number(4);
    if (nameLength > textLimit) fail("远程文本超过限制。");
    auto nameBytes = read(nameLength);
    Data name(nameBytes.begin(), nameBytes.end());

    if (video) {
        negotiateVideo(name, localPointer);
        return;
    }
    // Asks for 32-bit little-endian pixels with red at bit 16, green at 8 and blue at 0, so memory
    // holds blue, green, red and an unused byte. The decoders here rely on four bytes per pixel.
    static constexpr std::uint8_t pixelFormat[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    sendBytes(pixelFormat);
    Data encodings{2, 0};
    std::vector<std::int32_t> list{1};
    if (compact) list.push_back(7);
    // The list is in order of preference, with raw (0) as the last resort. The negative entries
    // are pseudo-encodings, which announce abilities or hints instead of a pixel format.
    list.insert(list.end(), {6, 5, 0, -223, -255});
    putU16(encodings, static_cast<std::uint32_t>(list.size()));
    for (std::int32_t encoding : list) putU32(encodings, static_cast<std::uint32_t>(encoding));
    sendBytes(encodings);
}

// Covers the whole screen from 0, 0. A non-incremental request makes the server send everything,
// changed or not.
void DesktopStream::requestUpdate(bool incremental) {
    Data request{3, std::uint8_t(incremental ? 1 : 0), 0, 0, 0, 0};
    putU16(request, static_cast<std::uint32_t>(width_) & 0xFFFF);
    putU16(request, static_cast<std::uint32_t>(height_) & 0xFFFF);
    sendBytes(request);
}

DesktopFrame DesktopStream::nextFrame() {
    // A stream started for fast video has no framebuffer and asked for no pixel format; an
    // ordinary server behind it would send pixels there is nowhere to put.
    if (pixels_.empty()) fail("这条连接是快速视频模式，没有普通画面。请关闭快速视频后重新连接。");
    if (refresh_) {
        requestUpdate(false);
        refresh_ = false;
    }
    std::uint32_t count = 0;
    for (;;) {
        const std::uint32_t type = number(1);
        if (type == 0) {
            skip(1);
            count = number(2);
            if (count != 0) break;
            // The empty update has used up the pending request, so without a new one the server
            // would have no reason to send more.
            requestUpdate(true);
        } else if (type == 2) {
            // A bell has nothing to show here.
        } else if (type == 3) {
            skip(3);
            const std::uint32_t length = number(4);
            if (length > textLimit) fail("远程文本超过限制。");
            skip(length);  // the remote clipboard is not used
        } else {
            fail("无法识别远程桌面消息。");
        }
    }

    std::int64_t total = 0;
    bool requested = false;
    for (std::uint32_t index = 0; index < count; ++index) {
        const int x = static_cast<int>(number(2));
        const int y = static_cast<int>(number(2));
        const int w = static_cast<int>(number(2));
        const int h = static_cast<int>(number(2));
        const std::uint32_t encoding = number(4);
        // A resize replaces the framebuffer, so it is taken only from the last rectangle, when
        // none can follow that was meant for the old size.
        if (encoding == desktopSizeEncoding && index + 1 == count) {
            resize(w, h, false);
            return {width_, height_, pixels_};
        }
        total += std::int64_t(w) * h;
        // Rectangles may overlap, but their summed area is capped at four screens, which bounds
        // the decoding work of one update: 8,294,400 pixels at 1920×1080.
        if (w < 1 || h < 1 || x + w > width_ || y + h > height_ || total > 4 * std::int64_t(width_) * height_)
            fail("远程图像区域无效。");
        if (!requested) {
            // Asked for now, so the server prepares the next update while this one arrives.
            requestUpdate(true);
            requested = true;
        }
        decodeRectangle(encoding, x, y, w, h);
    }
    return {width_, height_, pixels_};
}

// The caller has already checked that the rectangle lies inside the framebuffer; `blit` and `fill`
// write without checking again.
void DesktopStream::decodeRectangle(std::uint32_t encoding, int x, int y, int w, int h) {
    const std::int64_t bytes = std::int64_t(w) * h * 4;
    switch (encoding) {
        case 0:
            blit(read(bytes).data(), x, y, w, h);
            return;
        case 1: {
            const int sourceX = static_cast<int>(number(2));
            const int sourceY = static_cast<int>(number(2));
            // The source needs its own check, since only the target was checked before. Both
            // coordinates are unsigned on the wire, so the right and bottom edges are enough.
            if (sourceX + w > width_ || sourceY + h > height_) fail("远程复制区域无效。");
            copyRect(sourceX, sourceY, x, y, w, h);
            return;
        }
        case 5:
            hextile(x, y, w, h);
            return;
        case 6: {
            const std::uint32_t length = number(4);
            // The zlib encoding runs as one continuous compressed stream per connection, so the
            // decoder is a member kept between rectangles, and none may be skipped undecoded.
            blit(zlibStream_.decode(read(length), static_cast<std::size_t>(bytes)).data(), x, y, w, h);
            return;
        }
        case 7:
            // Tight data has no overall length up front, so the decoder pulls what it needs
            // through these callbacks, from the same buffer.
            tight_.decode(
                x, y, w, h, width_, pixels_, [this](int n) { return number(n); },
                [this](std::int64_t n) { return read(n); });
            return;
        default:
            fail("不支持服务器使用的图像编码。");
    }
}

// Source rows are packed, while framebuffer rows are `width_` pixels apart, so each row is copied
// separately. With `width_` 100, x 2 and y 3, the first row lands at byte (300 + 2) * 4 = 1208.
void DesktopStream::blit(const std::uint8_t* source, int x, int y, int w, int h) {
    const std::size_t rowBytes = std::size_t(w) * 4;
    for (int r = 0; r < h; ++r)
        std::memcpy(pixels_.data() + ((std::size_t(y) + r) * width_ + x) * 4, source + r * rowBytes, rowBytes);
}

void DesktopStream::fill(int x, int y, int w, int h, const std::uint8_t* pixel) {
    std::uint8_t* first = pixels_.data() + (std::size_t(y) * width_ + x) * 4;
    // Only the first row is set pixel by pixel; the others are copied from it.
    for (int j = 0; j < w; ++j) std::memcpy(first + std::size_t(j) * 4, pixel, 4);
    const std::size_t rowBytes = std::size_t(w) * 4;
    for (int r = 1; r < h; ++r) std::memcpy(first + std::size_t(r) * width_ * 4, first, rowBytes);
}

void DesktopStream::copyRect(int sourceX, int sourceY, int x, int y, int w, int h) {
    const std::size_t rowBytes = std::size_t(w) * 4;
    auto move = [&](int i) {
        std::memmove(pixels_.data() + ((std::size_t(y) + i) * width_ + x) * 4,
                     pixels_.data() + ((std::size_t(sourceY) + i) * width_ + sourceX) * 4, rowBytes);
    };
    // The areas may overlap, so the row order follows the direction of the move. Moving three rows
    // from 0 down to 1 starts with row 2; starting with row 0 would overwrite row 1 before it was
    // read. `memmove` handles overlap within a row.
    if (sourceY >= y)
        for (int i = 0; i < h; ++i) move(i);
    else
        for (int i = h - 1; i >= 0; --i) move(i);
}

// Walks the rectangle in 16×16 tiles, row by row, with smaller ones at the right and bottom: a
// width of 40 gives 16, 16 and 8. Background and foreground live outside the loops because a tile
// may reuse the colours of an earlier one.
void DesktopStream::hextile(int x, int y, int w, int h) {
    std::uint8_t background[4], foreground[4];
    bool haveBackground = false, haveForeground = false;
    for (int ty = y; ty < y + h; ty += 16) {
        const int th = std::min(16, y + h - ty);
        for (int tx = x; tx < x + w; tx += 16) {
            const int tw = std::min(16, x + w - tx);
            const std::uint32_t sub = number(1);
            // Bit 1 marks a raw tile, and its other bits are ignored.
            if (sub & 1) {
                blit(read(std::int64_t(tw) * th * 4).data(), tx, ty, tw, th);
                continue;
            }
            if (sub & 2) {
                std::memcpy(background, read(4).data(), 4);
                haveBackground = true;
            }
            if (sub & 4) {
                std::memcpy(foreground, read(4).data(), 4);
                haveForeground = true;
            }
            // The first tile that is not raw must bring a background, or the fill would use unset
            // bytes.
            if (!haveBackground) fail("无效的 Hextile 图像。");
            fill(tx, ty, tw, th, background);
            if (!(sub & 8)) continue;
            const std::uint32_t count = number(1);
            const bool coloured = sub & 16;
            for (std::uint32_t k = 0; k < count; ++k) {
                std::uint8_t colour[4];
                if (coloured) std::memcpy(colour, read(4).data(), 4);
                else if (!haveForeground) fail("无效的 Hextile 图像。");
                else std::memcpy(colour, foreground, 4);
                const std::uint32_t position = number(1);
                const std::uint32_t size = number(1);
                // Each byte packs two values of four bits, with sizes stored less one: position
                // 0x23 is x 2, y 3, and size 0x10 is 2 wide, 1 high.
                const int sx = int(position >> 4), sy = int(position & 15);
                const int sw = int(size >> 4) + 1, sh = int(size & 15) + 1;
                // An edge tile can end at the framebuffer's border, so a piece reaching past its
                // tile could write outside the pixels.
                if (sx + sw > tw || sy + sh > th) fail("无效的 Hextile 图像。");
                fill(tx + sx, ty + sy, sw, sh, colour);
            }
        }
    }
}

}  // namespace brivel
