// The remote frame buffer stream on any server bytes. The first input byte picks the size of the
// desktop, the compact flag and the fast video mode; the rest is what the server sends after a
// valid opening. Every ending must be one of the stream's own sentences.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brivel;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const bool compact = flags & 1, video = flags & 2;
    const int width = 1 + (flags >> 2 & 7) * 9, height = 1 + (flags >> 5) * 7;
    Data script;
    const char greeting[] = "RFB 003.008\n";
    script.insert(script.end(), greeting, greeting + 12);
    script.insert(script.end(), {1, 2});
    script.insert(script.end(), 16, 0);
    script.insert(script.end(), {0, 0, 0, 0, 0, std::uint8_t(width), 0, std::uint8_t(height)});
    script.insert(script.end(), 16, 0);
    const char name[] = "BrivelVideo/2";
    script.insert(script.end(), {0, 0, 0, 13});
    script.insert(script.end(), name, name + 13);
    if (video) {
        script.insert(script.end(), {'B', 'R', 'V', '2'});
        script.insert(script.end(), DesktopLink::probeBytes, 0);
    }
    script.insert(script.end(), data + 1, data + size);
    std::size_t at = 0;
    DesktopStream stream(
        [&] {
            const std::size_t n = std::min<std::size_t>(97, script.size() - at);
            Data chunk(script.begin() + std::ptrdiff_t(at), script.begin() + std::ptrdiff_t(at + n));
            at += n;
            return chunk;
        },
        [](std::span<const std::uint8_t>) {});
    try {
        stream.start("secret12", compact, video, false);
        if (video) {
            stream.startVideo();
            for (;;) stream.videoPacket();
        }
        for (;;) {
            const DesktopFrame frame = stream.nextFrame();
            if (frame.pixels.size() != std::size_t(frame.width) * frame.height * 4) std::abort();
        }
    } catch (const ClientError&) {
        // Every malformed stream ends here; the connection's end is one of these too.
    }
    return 0;
}
