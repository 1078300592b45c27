#pragma once

// The client side of the remote frame buffer protocol (versions 3.3, 3.7 and 3.8) over two
// operations the interface layer supplies: the next chunk from the server, and a send. It decodes
// Raw, CopyRect, Hextile, zlib, Tight and DesktopSize into one 32-bit framebuffer (bytes blue,
// green, red, 0), or, in the fast video mode, negotiates a video link and hands out H.264 packets.
//
// A server is outside input: every length, rectangle and palette is checked against the limits
// before anything is allocated or written.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "BrivelCore/Devices/TightDecoder.hpp"
#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

struct DesktopFrame {
    int width = 0;
    int height = 0;
    Data pixels;
    bool operator==(const DesktopFrame&) const = default;
};

struct DesktopLink {
    static constexpr std::int64_t probeBytes = 131'072;

    double roundTripMS;
    int bitrate;
    bool localPointer;

    // The bitrate level (8, 14 or 24) follows from the probe burst's time.
    DesktopLink(double roundTripMS, double burstMS, bool localPointer);
};

struct VideoPacket {
    bool configuration = false;  // an AVC decoder configuration record, else length-prefixed NAL units
    Data data;
};

class DesktopStream {
public:
    using Receive = std::function<Data()>;  // an empty chunk: the connection has ended
    using Send = std::function<void(std::span<const std::uint8_t>)>;

    DesktopStream(Receive receive, Send send);

    void start(const std::string& password, bool compact, bool video, bool localPointer);
    DesktopFrame nextFrame();

    std::pair<int, int> desktopSize() const { return {width_, height_}; }
    std::int64_t bytesReceived() const { return bytesReceived_; }
    const std::optional<DesktopLink>& link() const { return link_; }

    void startVideo();
    VideoPacket videoPacket();

    // The 16-byte answer of VNC authentication to `challenge`.
    static Data response(const std::string& password, std::span<const std::uint8_t> challenge);

private:
    std::span<const std::uint8_t> read(std::int64_t count);
    std::uint32_t number(int count);
    void skip(std::int64_t count);
    void resize(std::int64_t width, std::int64_t height, bool video);
    void sendBytes(std::span<const std::uint8_t> bytes) { send_(bytes); }
    void requestUpdate(bool incremental);
    void decodeRectangle(std::uint32_t encoding, int x, int y, int w, int h);
    void hextile(int x, int y, int w, int h);
    void blit(const std::uint8_t* source, int x, int y, int w, int h);
    void fill(int x, int y, int w, int h, const std::uint8_t* pixel);
    void copyRect(int sourceX, int sourceY, int x, int y, int w, int h);
    void negotiateVideo(const Data& name, bool localPointer);

    Receive receive_;
    Send send_;
    Data buffer_;
    std::size_t offset_ = 0;
    int width_ = 0;
    int height_ = 0;
    Data pixels_;
    bool refresh_ = true;
    TightDecoder tight_;
    DesktopInflater zlibStream_;
    std::int64_t bytesReceived_ = 0;
    std::optional<DesktopLink> link_;
};

}  // namespace brivel
