/*
 * Feeds the VNC client stream prepared server bytes and checks what it decodes, what it sends back
 * and the exact sentence it fails with. The server's side is written into a DesktopServerScript,
 * by hand where the opening is under test and otherwise through Started, which also completes the
 * opening. Further messages are appended afterwards, and nextFrame() reads them in small chunks,
 * so that message borders and read borders rarely coincide. A script that runs out acts as a
 * closed connection; several tests end on that sentence to show how far the stream got.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "Devices/DesktopServerScript.hpp"

using namespace brivel;
using brivel::testing::expectSentence;
using brivel::testing::DesktopServerScript;
using brivel::testing::ServerDeflater;

namespace {

// Sent by start() in the normal mode: version, security choice, response, shared flag, pixel
// format (20) and the six encodings (28).
constexpr std::size_t openingSent = 12 + 1 + 16 + 1 + 20 + 28;

// The caller must make sure that from + count does not pass the end; slice() does not check it.
Data slice(const Data& data, std::size_t from, std::size_t count) {
    return Data(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(from + count));
}

// Compares the stored 32 bits whole, unused top byte included. In a frame 20 wide, pixel (1, 2)
// starts at byte (2 × 20 + 1) × 4 = 164.
std::uint32_t pixelAt(const DesktopFrame& frame, int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, frame.pixels.data() + (std::size_t(y) * frame.width + x) * 4, 4);
    return value;
}

// A stream past its opening, with an empty script ahead of it. The callbacks hold the address of
// server, so a Started must not be copied or moved, and server is declared first in order to
// outlive the stream. Bytes appended later are seen because the receiver looks at the script on
// each call.
struct Started {
    DesktopServerScript server;
    std::optional<DesktopStream> stream;
    explicit Started(int width = 32, int height = 32, bool compact = false) {
        server.opening(width, height);
        stream.emplace(server.receiver(), server.sender());
        stream->start("secret12", compact, false, false);
    }
};

}  // namespace

TEST(DesktopStream, GreetingPicksTheVersionOrRefusesTheServer) {
    // A minor version above 8 is answered with 3.8, and 5 falls back to 3.3. Below 3.3, another
    // major version, a missing newline and a non-digit are all refused.
    struct Case {
        const char* greeting;
        const char* reply;  // nullptr: refused
    } cases[] = {{"RFB 003.889\n", "RFB 003.008\n"}, {"RFB 003.008\n", "RFB 003.008\n"},
                 {"RFB 003.007\n", "RFB 003.007\n"}, {"RFB 003.005\n", "RFB 003.003\n"},
                 {"RFB 003.002\n", nullptr},         {"RFB 004.001\n", nullptr},
                 {"RFB 003.008x", nullptr},          {"RFB 003.0a8\n", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        DesktopServerScript server;
        server.text(c.greeting);
        auto stream = server.stream();
        if (c.reply == nullptr) {
            expectSentence([&] { stream.start("pw", false, false, false); }, "目标端口未提供兼容的 VNC 服务。");
            // The refusal comes before the client has sent a byte.
            EXPECT_TRUE(server.sent.empty());
        } else {
            // The script ends after the greeting.
            expectSentence([&] { stream.start("pw", false, false, false); }, "远程连接已关闭。");
            EXPECT_EQ(std::string(server.sent.begin(), server.sent.begin() + 12), c.reply);
        }
    }
}

TEST(DesktopStream, SecurityMustOfferVNCAuthentication) {
    const std::string refused = "服务器需启用标准 VNC 密码认证。请勿关闭身份验证。";
    // Three ways not to offer type 2: a 3.8 list holding only type 1, an empty 3.7 list, and a 3.3
    // server that dictates type 1 as a 32-bit number.
    for (auto build : std::vector<std::function<void(DesktopServerScript&)>>{
             [](DesktopServerScript& s) { s.text("RFB 003.008\n").bytes({1, 1}); },
             [](DesktopServerScript& s) { s.text("RFB 003.007\n").bytes({0}); },
             [](DesktopServerScript& s) { s.text("RFB 003.003\n").u32(1); }}) {
        DesktopServerScript server;
        build(server);
        auto stream = server.stream();
        expectSentence([&] { stream.start("pw", false, false, false); }, refused);
    }
    DesktopServerScript server;
    server.text("RFB 003.008\n").bytes({2, 1, 2});
    auto stream = server.stream();
    expectSentence([&] { stream.start("pw", false, false, false); }, "远程连接已关闭。");
    // Twelve bytes of version and one of choice. Type 2 is picked although type 1 stands first in
    // the list.
    EXPECT_EQ(server.sent.size(), 13u);
    EXPECT_EQ(server.sent.back(), 2);
}

TEST(DesktopStream, ResponseIsDESOfTheChallengeUnderTheBitReversedPassword) {
    Data challenge;
    for (int k = 0; k < 16; ++k) challenge.push_back(std::uint8_t(k));
    // Computed with `openssl enc -des-ecb -nopad` under the bit-reversed key.
    EXPECT_EQ(DesktopStream::response("secret12", challenge),
              (Data{0xad, 0xcd, 0x99, 0x7f, 0x8e, 0x16, 0xfe, 0xe5, 0x75, 0xe9, 0x73, 0xf9, 0x3c, 0x2b, 0x62, 0xb4}));
    // A password shorter than eight characters is filled up with zero bytes to make the DES key.
    // The 16-byte challenge is encrypted as two separate blocks under that key.
    EXPECT_EQ(DesktopStream::response("ab", challenge),
              (Data{0xfe, 0x01, 0x15, 0x5d, 0xe9, 0x5d, 0xa3, 0xe2, 0x8a, 0xdf, 0x6c, 0xc7, 0x30, 0xf0, 0x6f, 0x08}));
}

TEST(DesktopStream, PasswordIsCheckedOnlyOnceTheChallengeHasArrived) {
    // Empty, one character too long, a control character, and a letter outside ASCII.
    for (const char* password : {"", "123456789", "pass\x7f", "p\xc3\xa4"}) {
        SCOPED_TRACE(password);
        DesktopServerScript early;
        early.text("RFB 003.008\n").bytes({1, 2});
        auto before = early.stream();
        // The script stops before the challenge, so the closed connection is reported even though
        // the password is bad as well.
        expectSentence([&] { before.start(password, false, false, false); }, "远程连接已关闭。");

        DesktopServerScript server;
        server.text("RFB 003.008\n").bytes({1, 2});
        for (int k = 0; k < 16; ++k) server.bytes({k});
        auto stream = server.stream();
        expectSentence([&] { stream.start(password, false, false, false); },
                       "请使用 1–8 位可打印 ASCII 字符的独立 VNC 密码。");
        EXPECT_EQ(server.sent.size(), 13u);  // no response went out
    }
}

TEST(DesktopStream, RefusedPasswordAndVersion33Opening) {
    DesktopServerScript server;
    server.text("RFB 003.008\n").bytes({1, 2});
    for (int k = 0; k < 16; ++k) server.bytes({k});
    server.u32(1).u32(12).text("wrong passwd");  // the 3.8 reason text is left unread
    auto stream = server.stream();
    expectSentence([&] { stream.start("secret12", false, false, false); }, "VNC 验证失败，请检查独立桌面密码。");

    DesktopServerScript old;
    // In version 3.3 the server states the security type as a 32-bit number and the client sends
    // no choice byte.
    old.text("RFB 003.003\n").u32(2);
    for (int k = 0; k < 16; ++k) old.bytes({k});
    old.u32(0).u16(4).u16(2);
    for (int k = 0; k < 16; ++k) old.bytes({0});
    old.u32(0);
    auto oldStream = old.stream();
    // Space and tilde are the first and last printable ASCII characters, so both ends of the
    // allowed range pass.
    oldStream.start(" ~", false, false, false);
    // One byte less than openingSent, for the choice byte that 3.3 does not have. The shared flag
    // therefore sits at 12 + 16 = 28.
    EXPECT_EQ(old.sent.size(), 12u + 16 + 1 + 20 + 28);
    EXPECT_EQ(old.sent[28], 1);  // shared
    EXPECT_EQ(oldStream.desktopSize(), std::make_pair(4, 2));
}

TEST(DesktopStream, ServerInitialisationLimits) {
    // 4096 × 4096 is 16,777,216 pixels and passes, while 5000 × 5000 is 25,000,000 and does not.
    // The long name is refused on its length alone: the script holds no text, so an attempt to
    // read it would report a closed connection.
    struct Case {
        int width, height;
        std::uint32_t nameLength;
        const char* sentence;
    } cases[] = {{0, 600, 0, "远程分辨率超出支持范围。"},
                 {5000, 5000, 0, "远程分辨率超出支持范围。"},
                 {800, 600, 1'048'577, "远程文本超过限制。"},
                 {4096, 4096, 0, nullptr}};
    for (const Case& c : cases) {
        DesktopServerScript server;
        server.text("RFB 003.008\n").bytes({1, 2});
        for (int k = 0; k < 16; ++k) server.bytes({k});
        server.u32(0).u16(c.width).u16(c.height);
        for (int k = 0; k < 16; ++k) server.bytes({0});
        server.u32(c.nameLength);
        auto stream = server.stream();
        if (c.sentence) {
            expectSentence([&] { stream.start("secret12", false, false, false); }, c.sentence);
        } else {
            stream.start("secret12", false, false, false);
            EXPECT_EQ(stream.desktopSize(), std::make_pair(4096, 4096));
        }
    }
}

TEST(DesktopStream, PixelFormatAndEncodingsMessages) {
    Started normal(32, 32, false);
    const Data& sent = normal.server.sent;
    ASSERT_EQ(sent.size(), openingSent);
    // Offset 30 is 12 + 1 + 16 + 1. The format asks for 32 bits per pixel, depth 24, low byte
    // first, true colour, maxima of 255 and shifts of 16, 8 and 0, which is the 0xRRGGBB layout
    // pixelAt() reads.
    EXPECT_EQ(slice(sent, 30, 20), (Data{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0}));
    // A count of six, then signed 32-bit encodings in order of preference: CopyRect, Zlib, Hextile
    // and Raw come first. 0xffffff21 is -223, the desktop size used in the resize test.
    EXPECT_EQ(slice(sent, 50, 28), (Data{2, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0, 0,
                                         0xff, 0xff, 0xff, 0x21, 0xff, 0xff, 0xff, 0x01}));
    Started compact(32, 32, true);
    // Compact mode adds a seventh encoding, number 7 (Tight), directly after CopyRect, so the
    // server prefers it to the others.
    EXPECT_EQ(slice(compact.server.sent, 50, 8), (Data{2, 0, 0, 7, 0, 0, 0, 1}));
    EXPECT_EQ(slice(compact.server.sent, 58, 4), (Data{0, 0, 0, 7}));
}

TEST(DesktopStream, RawUpdateAndTheRequestsAroundIt) {
    Started s(4, 2);
    // An empty update, a bell, a cut text of exactly 1 MiB, then a Raw rectangle.
    s.server.update(0).bytes({2}).bytes({3, 0, 0, 0}).u32(1'048'576);
    s.server.bytes(Data(1'048'576, 'x'));
    s.server.update(1).rectangle(1, 0, 2, 2, 0);
    for (std::uint32_t v : {0x010203u, 0x040506u, 0x070809u, 0x0a0b0cu}) s.server.pixel(v);
    // At the default of 7 bytes, the 1 MiB text alone would take about 150,000 reads.
    s.server.chunk = 4096;
    DesktopFrame frame = s.stream->nextFrame();
    EXPECT_EQ(frame.width, 4);
    EXPECT_EQ(frame.height, 2);
    // The rectangle starts at x = 1, so this pixel keeps its initial zero. The fourth value sent
    // lands at (2, 1), the rectangle's lower right corner.
    EXPECT_EQ(pixelAt(frame, 0, 0), 0u);
    EXPECT_EQ(pixelAt(frame, 1, 0), 0x010203u);
    EXPECT_EQ(pixelAt(frame, 2, 1), 0x0a0b0cu);
    const Data requests = slice(s.server.sent, openingSent, s.server.sent.size() - openingSent);
    // The first request asks for the complete screen; the second byte, 1, marks the other two as
    // incremental, one for each update. The empty update yields no frame, so nextFrame() reads on
    // within the same call.
    EXPECT_EQ(requests, (Data{3, 0, 0, 0, 0, 0, 0, 4, 0, 2, 3, 1, 0, 0, 0, 0, 0, 4, 0, 2, 3, 1, 0, 0, 0, 0, 0, 4, 0, 2}));
    // The count covers the opening as well, since the script still holds those bytes.
    EXPECT_EQ(s.stream->bytesReceived(), std::int64_t(s.server.script.size()));
}

TEST(DesktopStream, MessageAndTextFailures) {
    Started cut;
    // One byte over the limit that the previous test reaches exactly.
    cut.server.bytes({3, 0, 0, 0}).u32(1'048'577);
    expectSentence([&] { cut.stream->nextFrame(); }, "远程文本超过限制。");
    Started colourMap;
    colourMap.server.bytes({1});
    expectSentence([&] { colourMap.stream->nextFrame(); }, "无法识别远程桌面消息。");
}

TEST(DesktopStream, DesktopSizeAsTheLastRectangleResizes) {
    Started s(4, 4);
    s.server.update(1).rectangle(0, 0, 1280, 800, -223);
    DesktopFrame frame = s.stream->nextFrame();
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.height, 800);
    // The old picture is dropped: 1280 × 800 × 4 bytes, all zero.
    EXPECT_EQ(frame.pixels, Data(1280u * 800 * 4, 0));
    s.server.update(0);
    expectSentence([&] { s.stream->nextFrame(); }, "远程连接已关闭。");
    // Only the complete request of the first call went out before the resize; now one for 1280 × 800.
    EXPECT_EQ(slice(s.server.sent, openingSent + 10, 10), (Data{3, 0, 0, 0, 0, 0, 5, 0, 3, 32}));

    Started early(4, 4);
    // A rectangle after the size change is refused, so the size has to come last in its update.
    early.server.update(2).rectangle(0, 0, 4, 4, -223).rectangle(0, 0, 1, 1, 0).pixel(1);
    expectSentence([&] { early.stream->nextFrame(); }, "不支持服务器使用的图像编码。");
}

TEST(DesktopStream, RectanglesMustLieInsideAndStayWithinFourFramebuffers) {
    // The fourth row guards the arithmetic: 65535 + 2 would wrap to 1 in 16 bits and appear to
    // fit. Encoding 16 is not among those the client offered.
    struct Case {
        int x, y, w, h, count;
        std::int32_t encoding;
        const char* sentence;
    } cases[] = {
        {0, 0, 0, 1, 1, 0, "远程图像区域无效。"},   {0, 0, 1, 0, 1, 0, "远程图像区域无效。"},
        {3, 0, 2, 1, 1, 0, "远程图像区域无效。"},   {0, 65535, 1, 2, 1, 0, "远程图像区域无效。"},
        {0, 0, 4, 4, 1, 16, "不支持服务器使用的图像编码。"},
    };
    for (const Case& c : cases) {
        Started s(4, 4);
        // No pixel data follows, so each refusal has to come from the rectangle header alone.
        s.server.update(c.count).rectangle(c.x, c.y, c.w, c.h, c.encoding);
        expectSentence([&] { s.stream->nextFrame(); }, c.sentence);
    }
    // Five CopyRects of the whole framebuffer: the fifth passes four framebuffers of pixels.
    Started s(4, 4);
    s.server.update(5);
    for (int k = 0; k < 4; ++k) s.server.rectangle(0, 0, 4, 4, 1).u16(0).u16(0);
    // For 4 × 4 the limit is 64 pixels. Four full copies reach it and pass; this single pixel
    // makes 65. Its source position is absent from the script, so the refusal comes before that is
    // read.
    s.server.rectangle(0, 0, 1, 1, 1);
    expectSentence([&] { s.stream->nextFrame(); }, "远程图像区域无效。");
}

TEST(DesktopStream, CopyRectIsOverlapSafe) {
    std::mt19937 random(7);
    // Source and destination positions of a 6 × 6 block that overlaps itself: moved down, up,
    // left, and diagonally both ways. A copy running in one fixed direction would overwrite source
    // pixels before reading them in some of these cases.
    for (auto [sx, sy, dx, dy] : std::vector<std::array<int, 4>>{{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {2, 2, 0, 0}}) {
        Started s(8, 8);
        s.server.update(1).rectangle(0, 0, 8, 8, 0);
        Data picture;
        for (int k = 0; k < 64; ++k) {
            std::uint32_t v = random() & 0xFFFFFF;
            s.server.pixel(v);
            for (int b = 0; b < 4; ++b) picture.push_back(std::uint8_t(v >> (8 * b)));
        }
        s.server.update(1).rectangle(dx, dy, 6, 6, 1).u16(sx).u16(sy);
        // Applies the Raw picture; the next call applies the copy to it.
        s.stream->nextFrame();
        DesktopFrame frame = s.stream->nextFrame();
        Data expected = picture;
        Data block;  // through a separate buffer
        for (int r = 0; r < 6; ++r)
            block.insert(block.end(), picture.begin() + ((sy + r) * 8 + sx) * 4, picture.begin() + ((sy + r) * 8 + sx + 6) * 4);
        // One row of the block is 6 pixels × 4 bytes = 24.
        for (int r = 0; r < 6; ++r)
            std::memcpy(expected.data() + ((dy + r) * 8 + dx) * 4, block.data() + r * 24, 24);
        EXPECT_EQ(frame.pixels, expected) << sx << sy << dx << dy;
    }
    Started outside(8, 8);
    // The source spans x 5 to 9 in a frame 8 wide. The destination is valid, so the copy has a
    // sentence of its own.
    outside.server.update(1).rectangle(0, 0, 4, 4, 1).u16(5).u16(0);
    expectSentence([&] { outside.stream->nextFrame(); }, "远程复制区域无效。");
}

TEST(DesktopStream, HextileTilesAndColours) {
    // 20 × 17: four tiles (16 × 16, 4 × 16, 16 × 1, 4 × 1).
    Started s(20, 17);
    // Each tile opens with a flag byte: 1 Raw, 2 background, 4 foreground, 8 subrectangles, 16
    // coloured subrectangles. A subrectangle is two bytes, x and y, then width and height less
    // one. In tile 1, 0x12 0x10 is thus a 2 × 1 bar at (1, 2).
    s.server.update(1).rectangle(0, 0, 20, 17, 5);
    // Tile 1: background and foreground, two subrectangles, one coloured by the foreground.
    s.server.bytes({2 | 4 | 8}).pixel(0x111111).pixel(0x222222).bytes({1}).bytes({0x12, 0x10});
    // Tile 2: coloured subrectangles; the foreground stays.
    s.server.bytes({8 | 16, 1}).pixel(0x333333).bytes({0x00, 0x30});
    // Tile 3: Raw.
    s.server.bytes({1});
    for (int k = 0; k < 16; ++k) s.server.pixel(0x400000u + k);
    // Tile 4: background and foreground carried over, a subrectangle in the foreground.
    s.server.bytes({8, 1, 0x10, 0x00});
    DesktopFrame frame = s.stream->nextFrame();
    EXPECT_EQ(pixelAt(frame, 0, 0), 0x111111u);
    EXPECT_EQ(pixelAt(frame, 1, 2), 0x222222u);
    EXPECT_EQ(pixelAt(frame, 2, 2), 0x222222u);
    EXPECT_EQ(pixelAt(frame, 3, 2), 0x111111u);
    EXPECT_EQ(pixelAt(frame, 1, 3), 0x111111u);
    EXPECT_EQ(pixelAt(frame, 16, 0), 0x333333u);
    EXPECT_EQ(pixelAt(frame, 19, 0), 0x333333u);
    // Tile 2 sets no background of its own and takes the one from tile 1.
    EXPECT_EQ(pixelAt(frame, 16, 1), 0x111111u);
    // The last pixel of the Raw tile, k = 15.
    EXPECT_EQ(pixelAt(frame, 15, 16), 0x40000fu);
    // The foreground from tile 1 has outlived both a tile with coloured subrectangles and a Raw
    // tile.
    EXPECT_EQ(pixelAt(frame, 17, 16), 0x222222u);
    EXPECT_EQ(pixelAt(frame, 18, 16), 0x111111u);

    // Colours carry over between tiles only once they have been set. 0xF0 0x10 starts at x = 15
    // and is 2 wide, reaching 17 in a tile of 16. 0x00 0x40 is 5 wide in the second tile, which
    // has only 4 columns.
    struct Case {
        const char* what;
        std::function<void(DesktopServerScript&)> tiles;
    } failures[] = {
        {"raw first, then no background", [](DesktopServerScript& t) { t.bytes({1}).bytes(Data(16 * 16 * 4, 0)).bytes({0}); }},
        {"subrectangle without any colour", [](DesktopServerScript& t) { t.bytes({2 | 8}).pixel(1).bytes({1, 0, 0}); }},
        {"subrectangle past the tile edge", [](DesktopServerScript& t) { t.bytes({2 | 4 | 8}).pixel(1).pixel(2).bytes({1, 0xF0, 0x10}); }},
        {"subrectangle past a narrow tile", [](DesktopServerScript& t) {
             t.bytes({2}).pixel(1).bytes({2 | 4 | 8}).pixel(1).pixel(2).bytes({1, 0x00, 0x40}); }},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // A new stream for each case, so that no background or foreground is left from the one
        // before.
        Started f(20, 17);
        f.server.update(1).rectangle(0, 0, 20, 17, 5);
        c.tiles(f.server);
        expectSentence([&] { f.stream->nextFrame(); }, "无效的 Hextile 图像。");
    }
}

TEST(DesktopStream, ZlibKeepsOneStreamForTheConnection) {
    Started s(4, 4);
    ServerDeflater deflater;
    Data first(4 * 4 * 4), second(2 * 2 * 4);
    for (std::size_t k = 0; k < first.size(); ++k) first[k] = std::uint8_t(k % 3 == 0 ? 7 : k);
    for (std::size_t k = 0; k < second.size(); ++k) second[k] = first[k];  // uses the first's dictionary
    // The order matters: b continues the stream that a began and has no zlib header. A decoder
    // that started afresh for each rectangle could not read it.
    Data a = deflater.compress(first), b = deflater.compress(second);
    s.server.update(1).rectangle(0, 0, 4, 4, 6).u32(std::uint32_t(a.size())).bytes(a);
    s.server.update(1).rectangle(2, 2, 2, 2, 6).u32(std::uint32_t(b.size())).bytes(b);
    EXPECT_EQ(s.stream->nextFrame().pixels, first);
    DesktopFrame frame = s.stream->nextFrame();
    EXPECT_EQ(pixelAt(frame, 2, 2), second[0] | second[1] << 8 | second[2] << 16 | std::uint32_t(second[3]) << 24);

    Started surplus(2, 2);
    ServerDeflater other;
    // Seventeen bytes for a 2 × 2 rectangle that needs sixteen. Surplus output is an error and is
    // not cut off.
    Data more = other.compress(Data(2 * 2 * 4 + 1, 9));
    surplus.server.update(1).rectangle(0, 0, 2, 2, 6).u32(std::uint32_t(more.size())).bytes(more);
    expectSentence([&] { surplus.stream->nextFrame(); }, "无效的远程压缩数据。");

    // A hostile length is refused before anything is read or allocated.
    Started huge(2, 2);
    huge.server.update(1).rectangle(0, 0, 2, 2, 6).u32(0xFFFFFFF0u);
    expectSentence([&] { huge.stream->nextFrame(); }, "远程数据超出限制。");
    Started empty(2, 2);
    // Zero length is within the limit, so it fails as bad data and not as too much data.
    empty.server.update(1).rectangle(0, 0, 2, 2, 6).u32(0);
    expectSentence([&] { empty.stream->nextFrame(); }, "无效的远程压缩数据。");
}

TEST(DesktopStream, ConnectionClosedInTheMiddleOfARectangle) {
    Started s(4, 4);
    // The rectangle needs 64 bytes and gets 20; no partly filled frame is returned.
    s.server.update(1).rectangle(0, 0, 4, 4, 0).bytes(Data(20, 1));
    expectSentence([&] { s.stream->nextFrame(); }, "远程连接已关闭。");
}

TEST(DesktopStream, ReceiveAndSendFailuresPassThrough) {
    // Exceptions from the two callbacks reach the caller with their own type and are not turned
    // into a ClientError.
    DesktopStream failing([]() -> Data { throw std::runtime_error("pipe broke"); }, [](std::span<const std::uint8_t>) {});
    EXPECT_THROW(failing.start("pw", false, false, false), std::runtime_error);
    DesktopServerScript server;
    server.text("RFB 003.008\n");
    // exchange() hands out the greeting once and empty chunks after that. The version reply is the
    // first send, so that is where the exception arises.
    DesktopStream refusing([&] { return std::exchange(server.script, Data{}); },
                           [](std::span<const std::uint8_t>) { throw std::logic_error("closed"); });
    EXPECT_THROW(refusing.start("pw", false, false, false), std::logic_error);
}

// Random and mutated server streams end in the stream's own sentences, never in a crash, an
// allocation past the limits or another error.
TEST(DesktopStream, RandomAndMutatedServerStreamsEndInItsSentences) {
    DesktopServerScript base;
    base.opening(40, 20);
    ServerDeflater deflater;
    Data zlibData = deflater.compress(Data(8 * 8 * 4, 5));
    base.update(6).rectangle(0, 0, 8, 8, 6).u32(std::uint32_t(zlibData.size())).bytes(zlibData);
    base.rectangle(8, 0, 20, 17, 5).bytes({2 | 4 | 8 | 16}).pixel(1).pixel(2).bytes({2}).pixel(3).bytes({0x11, 0x22}).pixel(4).bytes({0, 0});
    base.bytes({1}).bytes(Data(4 * 16 * 4, 6)).bytes({8, 1, 0, 0x30}).bytes({4}).pixel(9);
    base.rectangle(0, 0, 3, 3, 0).bytes(Data(36, 3));
    base.rectangle(1, 1, 5, 5, 1).u16(0).u16(0);
    // Tight data goes through its own zlib stream, separate from the one the Zlib encoding keeps
    // for the connection.
    ServerDeflater tightDeflater;
    Data indices(20);
    // One palette index per pixel: 10 × 2 pixels need 20, and k % 3 stays within the three colours
    // sent with the rectangle.
    for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = std::uint8_t(k % 3);
    Data tightData = tightDeflater.compress(indices);
    // The control byte selects zlib stream 1 and announces a filter. Filter 1 is the palette, and
    // the following 2 means three colours, hence nine colour bytes.
    base.rectangle(0, 10, 10, 2, 7).bytes({0x40 | 0x10, 1, 2}).bytes(Data(9, 0x44));
    // Tight writes a length below 128 as a single byte, which is enough for these few indices.
    base.bytes({int(tightData.size())}).bytes(tightData);
    base.rectangle(0, 12, 4, 4, 7).bytes({0x80, 1, 2, 3});
    base.update(1).rectangle(0, 0, 64, 48, -223);

    {
        // Unchanged, the seed decodes whole, so the mutations reach every decoder.
        DesktopServerScript server = base;
        auto stream = server.stream();
        stream.start("secret12", true, false, false);
        stream.nextFrame();
        EXPECT_EQ(stream.nextFrame().width, 64);
        // Each byte of the script was consumed, so no decoder read too little.
        EXPECT_EQ(server.at, server.script.size());
    }
    // A fixed seed repeats the same rounds on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261231);
    std::size_t closed = 0, others = 0;
    for (int round = 0; round < 3000; ++round) {
        DesktopServerScript server;
        if (round % 4 == 0) {
            // Width is 1 to 70 and height 0 to 69, so the refusal of an empty screen is also
            // reached.
            server.opening(int(random() % 70) + 1, int(random() % 70));
            Data noise(random() % 400);
            // A quarter of the bytes stay below 9, where message types and encoding numbers lie,
            // so that the noise gets past the first check more often.
            for (auto& b : noise) b = std::uint8_t(random() % 4 == 0 ? random() % 9 : random());
            server.bytes(noise);
        } else {
            server.script = base.script;
            const int edits = 1 + int(random() % 6);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % server.script.size();
                switch (random() % 3) {
                    case 0: server.script[at] = std::uint8_t(random()); break;
                    case 1: server.script[at] ^= std::uint8_t(1u << (random() % 8)); break;
                    default: server.script.resize(at); break;
                }
                // Cutting at position 0 leaves nothing, and the next edit would then take a
                // remainder by zero.
                if (server.script.empty()) server.script.push_back(0);
            }
        }
        server.chunk = 1 + random() % 64;
        auto stream = server.stream();
        try {
            const bool video = random() % 8 == 0;
            stream.start("secret12", random() % 2 == 0, video, false);
            if (video) {
                stream.startVideo();
                for (int k = 0; k < 8; ++k) stream.videoPacket();
            } else {
                // The seed has only two updates, so eight calls normally run into the end of the
                // script.
                for (int k = 0; k < 8; ++k) stream.nextFrame();
            }
        } catch (const ClientError& error) {
            if (error.message() == "远程连接已关闭。") ++closed;
            else ++others;
        }
    }
    // Both kinds of ending must occur; if one were missing, the mutations would no longer be
    // exercising the decoders' own checks.
    EXPECT_GT(closed, 0u);
    EXPECT_GT(others, 0u);
}
