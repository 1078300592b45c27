/*
 * Runs the fast video mode: it recognises the server by its desktop name, times the link, sends
 * back a bitrate and then unpacks H.264 packets from an FLV stream. All steps read the same
 * connection in sequence, so negotiation comes first, then the header check, then the packets.
 */
#include <chrono>
#include <cmath>
#include <cstring>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

namespace {

constexpr std::uint32_t videoTagLimit = 8'388'608;
constexpr char videoName[] = "BrivelVideo/2";

[[noreturn]] void invalidVideo() { throw ClientError("无效的远程视频数据。"); }

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

DesktopLink::DesktopLink(double roundTripMS, double burstMS, bool localPointer)
    : roundTripMS(roundTripMS), localPointer(localPointer) {
    if (burstMS >= 1) {  // false for not-a-number too
        const double megabits = 1048.576 / burstMS;
        // A 60 ms burst gives about 17.5 and picks 8; 40 ms gives about 26.2 and picks 14; 20 ms
        // gives about 52.4 and picks 24, or 14 with a local pointer.
        if (megabits < 20) bitrate = 8;
        else if (localPointer) bitrate = 14;
        else bitrate = megabits < 36 ? 14 : 24;
    } else {
        // A burst too short to measure counts as the fastest link.
        bitrate = localPointer ? 14 : 24;
    }
}

void DesktopStream::negotiateVideo(const Data& name, bool localPointer) {
    if (name.size() != 13 || std::memcmp(name.data(), videoName, 13) != 0) return;  // an ordinary VNC server
    const double t0 = uptimeSeconds();
    static constexpr std::uint8_t request[2] = {251, 2};
    sendBytes(request);
    auto acknowledgement = read(4);
    if (std::memcmp(acknowledgement.data(), "BRV2", 4) != 0) throw ClientError("视频协商失败，请重新连接。");
    // The short acknowledgement times the round trip; the probe after it is timed separately, so
    // latency does not distort the burst.
    const double t1 = uptimeSeconds();
    skip(DesktopLink::probeBytes);
    const double t2 = uptimeSeconds();
    DesktopLink link((t1 - t0) * 1000, (t2 - t1) * 1000, localPointer);
    const std::uint8_t choice[2] = {std::uint8_t(link.bitrate), std::uint8_t(localPointer ? 1 : 0)};
    sendBytes(choice);
    link_ = link;
}

void DesktopStream::startVideo() {
    static constexpr std::uint8_t header[13] = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    if (std::memcmp(read(13).data(), header, 13) != 0)
        throw ClientError("没有收到 H.264 画面。请检查 Windows 共享窗口或改用 VNC。");
}

VideoPacket DesktopStream::videoPacket() {
    for (;;) {
        const std::uint32_t type = number(1);
        const std::uint32_t size = number(3);
        if (size > videoTagLimit || (type != 9 && type != 18)) invalidVideo();
        skip(7);
        if (type == 18) {
            skip(size);
            // The trailing size covers the 11-byte tag header as well as the body, and a mismatch
            // means the stream is out of step.
            if (number(4) != size + 11) invalidVideo();
            continue;
        }
        if (size < 5) invalidVideo();
        // The low four bits are the codec, and 7 is H.264.
        if ((number(1) & 15) != 7) invalidVideo();
        const std::uint32_t packetType = number(1);
        skip(3);
        auto payloadBytes = read(size - 5);
        // The payload is copied because the next `number` call may move the buffer under the view.
        // Packet type 0 carries the decoder configuration, type 1 the picture data.
        VideoPacket packet{packetType == 0, Data(payloadBytes.begin(), payloadBytes.end())};
        if (number(4) != size + 11 || packetType > 1 || packet.data.empty()) invalidVideo();
        return packet;
    }
}

}  // namespace brivel
