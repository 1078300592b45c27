/*
 * Checks how DesktopStream negotiates a fast video mode on top of an RFB opening and then reads
 * H.264 out of an FLV byte stream. Most tests script the server's side in advance with
 * DesktopServerScript, build a stream over it, and inspect the bytes the client sent or the
 * sentence an error carries. Calls follow a fixed order: start runs the opening, the mode request
 * and the probe burst, startVideo reads the FLV header, and videoPacket then takes the tags. The
 * last test swaps the script for a thread on a socket pair that answers step by step.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "Devices/DesktopServerScript.hpp"

using namespace brivel;
using brivel::testing::expectSentence;
using brivel::testing::DesktopServerScript;

namespace {

// Every malformed or unaccepted tag below must end in this one sentence, so the cases differ in
// input and not in message.
const std::string invalidVideo = "无效的远程视频数据。";

// After the opening: acknowledgement, probe burst, then the FLV header.
DesktopServerScript videoServer(std::string_view acknowledgement = "BRV2") {
    DesktopServerScript server;
    server.opening(1920, 1080, "BrivelVideo/2");
    server.text(acknowledgement).bytes(Data(DesktopLink::probeBytes, 0x5A));
    // Nine header bytes: the signature, version 1, flags 1 for video without audio, and header
    // length 9. The four zeros after them are the size of the tag before the first, which is none.
    server.bytes({'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0});
    return server;
}

// Appends one FLV tag: type, 24-bit big-endian payload size, seven zero bytes for timestamp and
// stream id, payload, then the tag's total size. Six payload bytes give 6 + 11 = 17 in that
// trailer. previousAdjust skews the trailer alone, so a test can break it while the header stays
// right.
void tag(DesktopServerScript& server, int type, const Data& data, std::int64_t previousAdjust = 0) {
    server.bytes({type}).bytes({int(data.size() >> 16 & 255), int(data.size() >> 8 & 255), int(data.size() & 255)});
    server.bytes({0, 0, 0, 0, 0, 0, 0}).bytes(data).u32(std::uint32_t(data.size() + 11 + previousAdjust));
}

}  // namespace

TEST(DesktopLink, BitrateFromTheProbeBurst) {
    // The level falls as the burst value grows: 24, then 14, then 8. A local pointer turns 24 into
    // 14 but leaves 14 and 8 as they are. NAN must still yield a level, the same 24 as a small
    // burst.
    struct Case {
        double burst;
        bool pointer;
        int level;
    } cases[] = {{40, false, 14}, {40, true, 14}, {20, false, 24}, {20, true, 14}, {60, false, 8},
                 {60, true, 8},   {0.5, false, 24}, {0.5, true, 14}, {NAN, false, 24}, {29.1, false, 24}};
    for (const Case& c : cases) EXPECT_EQ(DesktopLink(1, c.burst, c.pointer).bitrate, c.level) << c.burst << c.pointer;
}

TEST(DesktopStreamVideo, NegotiatesTheLinkOrLeavesAnOrdinaryServerAlone) {
    DesktopServerScript server = videoServer();
    server.chunk = 65536;
    auto stream = server.stream();
    stream.start("secret12", true, true, true);
    ASSERT_TRUE(stream.link().has_value());
    EXPECT_EQ(stream.link()->bitrate, 14);
    EXPECT_TRUE(stream.link()->localPointer);
    EXPECT_GE(stream.link()->roundTripMS, 0);
    EXPECT_EQ(stream.desktopSize(), std::make_pair(1920, 1080));
    const Data& sent = server.sent;
    // The opening costs the client 12 version bytes, 1 security choice, 16 bytes of challenge
    // response and 1 init byte, 30 in all. The mode request and the link settings add two bytes
    // each.
    ASSERT_EQ(sent.size(), 30u + 2 + 2);
    // 251 and 2 ask for the mode; 14 and 1 repeat the bitrate and the local pointer flag checked
    // above.
    EXPECT_EQ(Data(sent.begin() + 30, sent.end()), (Data{251, 2, 14, 1}));
    EXPECT_GE(stream.bytesReceived(), DesktopLink::probeBytes);
    stream.startVideo();

    DesktopServerScript ordinary;
    // The desktop name decides: with another number after the slash the client sends no mode
    // request, so its output stays at the 30 opening bytes.
    ordinary.opening(800, 600, "BrivelVideo/3");
    auto plain = ordinary.stream();
    plain.start("secret12", false, true, false);
    EXPECT_FALSE(plain.link().has_value());
    EXPECT_EQ(ordinary.sent.size(), 30u);
    // Such a stream has no framebuffer: a frame asked of it is refused, its pixels left unread.
    ordinary.update(1).rectangle(0, 0, 2, 2, 0).bytes(Data(16, 0xAB));
    expectSentence([&] { plain.nextFrame(); }, "这条连接是快速视频模式，没有普通画面。请关闭快速视频后重新连接。");
    // The count is unchanged, so the refusal comes before any frame request goes out.
    EXPECT_EQ(ordinary.sent.size(), 30u);

    // Four bytes, as long as the expected acknowledgement but different, so the failure comes from
    // the content and not from a short read.
    DesktopServerScript wrong = videoServer("RFB ");
    auto refused = wrong.stream();
    expectSentence([&] { refused.start("secret12", false, true, false); }, "视频协商失败，请重新连接。");
}

TEST(DesktopStreamVideo, FlvHeaderAndTags) {
    {
        DesktopServerScript server;
        server.opening(64, 48, "BrivelVideo/2").text("BRV2").bytes(Data(DesktopLink::probeBytes, 0));
        server.bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});  // audio and video
        auto stream = server.stream();
        // start succeeds here because the FLV header is not looked at until startVideo.
        stream.start("secret12", false, true, false);
        expectSentence([&] { stream.startVideo(); }, "没有收到 H.264 画面。请检查 Windows 共享窗口或改用 VNC。");
    }
    {
        DesktopServerScript server = videoServer();
        // A script tag, type 18, yields no packet: the first videoPacket call below returns the
        // tag after it.
        tag(server, 18, Data(20, 2));
        // 0x17 is a key frame (1) in codec AVC (7). The next byte, 0, marks the decoder
        // configuration, and three bytes of composition time follow. These five are stripped,
        // which leaves 1, 2, 3.
        tag(server, 9, {0x17, 0, 0, 0, 0, 1, 2, 3});
        // 0x27 is an inter frame, and packet type 1 marks picture data, so one byte is left after
        // the five-byte prefix.
        tag(server, 9, {0x27, 1, 0, 0, 0, 9});
        auto stream = server.stream();
        stream.start("secret12", false, true, false);
        stream.startVideo();
        VideoPacket configuration = stream.videoPacket();
        EXPECT_TRUE(configuration.configuration);
        EXPECT_EQ(configuration.data, (Data{1, 2, 3}));
        VideoPacket picture = stream.videoPacket();
        EXPECT_FALSE(picture.configuration);
        EXPECT_EQ(picture.data, (Data{9}));
    }
    // Each entry appends a single bad tag behind a valid opening and header, so start and
    // startVideo pass and the first videoPacket call has to fail.
    struct Case {
        const char* what;
        std::function<void(DesktopServerScript&)> tags;
    } failures[] = {
        {"audio tag", [](DesktopServerScript& s) { tag(s, 8, Data(4, 0)); }},
        {"end of sequence", [](DesktopServerScript& s) { tag(s, 9, {0x17, 2, 0, 0, 0, 1}); }},
        {"empty payload", [](DesktopServerScript& s) { tag(s, 9, {0x17, 1, 0, 0, 0}); }},
        {"shorter than 5", [](DesktopServerScript& s) { tag(s, 9, {0x17, 1, 0, 0}); }},
        {"not AVC", [](DesktopServerScript& s) { tag(s, 9, {0x12, 1, 0, 0, 0, 1}); }},
        {"previous size off by one", [](DesktopServerScript& s) { tag(s, 9, {0x17, 1, 0, 0, 0, 1}, 1); }},
        {"script size off by one", [](DesktopServerScript& s) { tag(s, 18, {1}, -1); }},
        {"larger than 8 MiB", [](DesktopServerScript& s) { s.bytes({9, 0x80, 0, 1}); }},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        DesktopServerScript server = videoServer();
        c.tags(server);
        auto stream = server.stream();
        stream.start("secret12", false, true, false);
        stream.startVideo();
        expectSentence([&] { stream.videoPacket(); }, invalidVideo);
    }
}

// A fast video test server on a socket pair that negotiates and then streams what ffmpeg's FLV
// muxer wrote for three H.264 frames.
TEST(DesktopStreamVideo, StreamsRealFfmpegFlv) {
    // Makes three 64x48 frames and writes the FLV to standard output. The -an option keeps audio
    // out, since a header that announces audio is refused. The test needs ffmpeg with libx264 at
    // this path.
    auto flv = Process::run("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5",
                                                "-frames:v", "3", "-c:v", "libx264", "-an", "-f", "flv", "-"});
    ASSERT_TRUE(flv.succeeded()) << flv.error;
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    std::jthread server([&] {
        // A socket may take fewer bytes than offered, so the loop goes on from where the last
        // write stopped and gives up on an error.
        auto writeAll = [&](const Data& d) {
            for (std::size_t at = 0; at < d.size();) {
                ssize_t n = ::write(sockets[1], d.data() + at, d.size() - at);
                if (n <= 0) return;
                at += std::size_t(n);
            }
        };
        // Returns exactly count bytes, or an empty buffer if the peer closes or the read fails.
        auto readCount = [&](std::size_t count) {
            Data d(count);
            for (std::size_t at = 0; at < count;) {
                ssize_t n = ::read(sockets[1], d.data() + at, count - at);
                if (n <= 0) return Data{};
                at += std::size_t(n);
            }
            return d;
        };
        DesktopServerScript opening;
        // Offers one security type, 2, which is VNC authentication; hence the 16-byte challenge
        // and response that follow.
        opening.text("RFB 003.008\n").bytes({1, 2});
        writeAll(opening.script);
        readCount(12 + 1);
        writeAll(Data(16, 3));
        readCount(16);
        DesktopServerScript init;
        // Security result 0 for success, then width, height, a 16-byte pixel format and the name
        // with its length; "BrivelVideo/2" has 13 characters.
        init.u32(0).u16(64).u16(48).bytes(Data(16, 0)).u32(13).text("BrivelVideo/2");
        writeAll(init.script);
        readCount(1);
        // An empty result from readCount also differs from the request, so a client that hung up
        // ends the thread here.
        if (readCount(2) != Data{251, 2}) return;
        writeAll(Data{'B', 'R', 'V', '2'});
        writeAll(Data(DesktopLink::probeBytes, 1));
        readCount(2);
        writeAll(Data(flv.output.begin(), flv.output.end()));
        ::shutdown(sockets[1], SHUT_WR);
    });
    // The reader hands over whatever has arrived, up to 16384 bytes, and an empty chunk once the
    // server has shut down its side or a read fails.
    DesktopStream stream(
        [&] {
            Data chunk(16384);
            ssize_t n = ::read(sockets[0], chunk.data(), chunk.size());
            chunk.resize(n > 0 ? std::size_t(n) : 0);
            return chunk;
        },
        [&](std::span<const std::uint8_t> bytes) { ASSERT_EQ(::write(sockets[0], bytes.data(), bytes.size()), ssize_t(bytes.size())); });
    stream.start("secret12", false, true, false);
    ASSERT_TRUE(stream.link().has_value());
    stream.startVideo();
    VideoPacket configuration = stream.videoPacket();  // ffmpeg's onMetaData tag comes first and is skipped
    EXPECT_TRUE(configuration.configuration);
    EXPECT_EQ(configuration.data[0], 1);  // AVC decoder configuration record version
    for (int frame = 0; frame < 3; ++frame) {
        VideoPacket picture = stream.videoPacket();
        EXPECT_FALSE(picture.configuration);
        // Picture data begins with a four-byte NAL length, so five bytes is the least that holds
        // any content.
        ASSERT_GE(picture.data.size(), 5u);
    }
    // The muxer closes with an end-of-sequence packet, which the mode does not accept.
    expectSentence([&] { stream.videoPacket(); }, invalidVideo);
    // The thread uses sockets[1] by reference, so it must finish before the descriptors are
    // closed.
    server.join();
    ::close(sockets[0]);
    ::close(sockets[1]);
}
