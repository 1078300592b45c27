/*
 * Feeds hand-written and deflated rectangles to TightDecoder and DesktopInflater, and checks
 * pixels, sizes and error sentences. A test appends bytes to a TightBench, whose decode() gives
 * the decoder two callbacks that consume this input, and then looks at the framebuffer through
 * pixel(). ServerDeflater plays the sending side. Its stream continues from one compress() call to
 * the next, so chunks have to reach the same decoder in the order they were made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BrivelCore/Devices/TightDecoder.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "Devices/DesktopServerScript.hpp"

using namespace brivel;
using brivel::testing::expectSentence;
using brivel::testing::ServerDeflater;

namespace {

// A framebuffer and the bytes of one or more rectangles, read the way the stream reads them.
struct TightBench {
    // Counted in pixels, not bytes; pixel() multiplies by 4 afterwards.
    int stride;
    Data pixels;
    Data input;
    // Input bytes consumed so far; equal to input.size() when a rectangle used up exactly what it
    // was given.
    std::size_t at = 0;
    TightDecoder decoder;

    // Every byte starts as 0xEE, so a pixel the decoder did not touch can be recognised.
    TightBench(int width, int height) : stride(width), pixels(std::size_t(width) * height * 4, 0xEE) {}
    TightBench& bytes(std::initializer_list<int> values) {
        for (int v : values) input.push_back(std::uint8_t(v));
        return *this;
    }
    TightBench& bytes(const Data& values) {
        input.insert(input.end(), values.begin(), values.end());
        return *this;
    }
    // Hands out the next n bytes and moves on; asking for more than is left throws the sentence of
    // a closed connection. The span points into input, so it holds only until bytes() appends
    // again.
    std::span<const std::uint8_t> read(std::int64_t n) {
        if (at + std::size_t(n) > input.size()) throw ClientError("远程连接已关闭。");
        auto out = std::span<const std::uint8_t>(input).subspan(at, std::size_t(n));
        at += std::size_t(n);
        return out;
    }
    void decode(int x, int y, int w, int h) {
        decoder.decode(
            x, y, w, h, stride, pixels,
            [this](int n) {
                // Joins the bytes with the most significant first: 1, 2 gives 0x0102, which is
                // 258.
                std::uint32_t v = 0;
                for (auto b : read(n)) v = v << 8 | b;
                return v;
            },
            [this](std::int64_t n) { return read(n); });
    }
    Data pixel(int x, int y) const {
        // With a stride of 4, pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
        auto p = pixels.begin() + (std::ptrdiff_t(y) * stride + x) * 4;
        return Data(p, p + 4);
    }
};

}  // namespace

TEST(TightDecoder, FillSetsEveryPixelOfTheRectangleOnly) {
    TightBench bench(4, 3);
    // 128 is the control byte of a fill, followed by one colour as red, green, blue. The
    // framebuffer holds blue, green, red and a zero, so 17, 34, 51 comes out as 51, 34, 17, 0.
    bench.bytes({128, 17, 34, 51});
    bench.decode(1, 1, 2, 2);
    EXPECT_EQ(bench.pixel(1, 1), (Data{51, 34, 17, 0}));
    EXPECT_EQ(bench.pixel(2, 2), (Data{51, 34, 17, 0}));
    EXPECT_EQ(bench.pixel(0, 1), (Data{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(bench.pixel(3, 2), (Data{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(TightDecoder, MalformedRectanglesAreRefused) {
    const std::string invalid = "无效的 Tight 图像。";
    // The byte after palette filter 1 is the number of colours less one: 0 means one colour, and 4
    // means five, whose 15 bytes are followed by index 5 where 0 to 4 exist.
    struct Case {
        const char* what;
        std::initializer_list<int> bytes;
        int w, h;
    } cases[] = {
        {"JPEG", {144}, 1, 1},
        {"compression type 15", {0xF0}, 1, 1},
        {"filter 3", {0x40, 3}, 1, 1},
        {"one-colour palette", {0x40, 1, 0, 1, 2, 3}, 1, 1},
        {"index past a five-colour palette", {0x40, 1, 4, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TightBench bench(4, 4);
        bench.bytes(c.bytes);
        // Running out of input would give the sentence from read() instead, so this one shows that
        // the content was refused.
        expectSentence([&] { bench.decode(0, 0, c.w, c.h); }, invalid);
    }
}

TEST(TightDecoder, ResetBitsReplaceStreamsBeforeAnythingElse) {
    ServerDeflater server;
    Data rows(2 * 2 * 3, 7);
    Data first = server.compress(rows);
    TightBench bench(2, 2);
    // The second byte is a compact length, and one byte holds at most 127; twelve equal bytes
    // deflate to far less.
    bench.bytes({0x00, int(first.size())}).bytes(first);
    bench.decode(0, 0, 2, 2);
    // The same stream continued works; after a reset (control 129: reset 0, then fill) the next
    // continued chunk no longer has its stream's start and is refused.
    Data second = server.compress(rows);
    bench.bytes({129, 1, 2, 3}).bytes({0x00, int(second.size())}).bytes(second);
    bench.decode(0, 0, 1, 1);
    EXPECT_EQ(bench.pixel(0, 0), (Data{3, 2, 1, 0}));
    expectSentence([&] { bench.decode(0, 0, 2, 2); }, "无效的远程压缩数据。");
}

TEST(TightDecoder, TwoColourPaletteHasOneBitPerPixelRows) {
    // 9 wide: rows of 2 bytes, 2 rows = 4 bytes (read raw).
    TightBench bench(9, 2);
    // Filter 1 with count byte 1 gives two colours, (10,20,30) and (40,50,60). Bits are read from
    // the highest down: the first row sets pixels 0 and 8, and the other 7 bits of its second byte
    // are padding.
    bench.bytes({0x40, 1, 1, 10, 20, 30, 40, 50, 60, 0b10000000, 0b10000000, 0b01111111, 0b00000000});
    bench.decode(0, 0, 9, 2);
    EXPECT_EQ(bench.pixel(0, 0), (Data{60, 50, 40, 0}));
    EXPECT_EQ(bench.pixel(1, 0), (Data{30, 20, 10, 0}));
    EXPECT_EQ(bench.pixel(8, 0), (Data{60, 50, 40, 0}));
    EXPECT_EQ(bench.pixel(0, 1), (Data{30, 20, 10, 0}));
    EXPECT_EQ(bench.pixel(1, 1), (Data{60, 50, 40, 0}));
    EXPECT_EQ(bench.at, bench.input.size());
}

TEST(TightDecoder, CopyFilterReadsSmallDataRawAndLargerDataCompressed) {
    TightBench raw(1, 3);
    // Three pixels make 9 bytes, which come raw and without a length; the 12 bytes of the 2 × 2
    // rectangle below come compressed behind one.
    raw.bytes({0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    raw.decode(0, 0, 1, 3);
    EXPECT_EQ(raw.pixel(0, 2), (Data{9, 8, 7, 0}));

    ServerDeflater server;
    Data rows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Data packed = server.compress(rows);
    TightBench compressed(2, 2);
    compressed.bytes({0x40 | 0x20, 0, int(packed.size())}).bytes(packed);  // stream 2, explicit copy filter
    compressed.decode(0, 0, 2, 2);
    EXPECT_EQ(compressed.pixel(1, 1), (Data{12, 11, 10, 0}));
}

TEST(TightDecoder, CompactLengths) {
    // The first two bytes carry 7 bits each, lowest first, and their top bit says that another
    // follows; a third byte counts in full. So {129, 1} is 1 + 1 * 128, and three times 255 is 127
    // + 127 * 128 + 255 * 16384.
    struct Case {
        std::initializer_list<int> bytes;
        std::uint32_t length;
    } cases[] = {{{5}, 5}, {{129, 1}, 129}, {{255, 255, 255}, 4'194'303}, {{128, 128, 1}, 16384}};
    for (const Case& c : cases) {
        TightBench bench(1, 1);
        bench.bytes(c.bytes);
        EXPECT_EQ(TightDecoder::compactLength([&](int n) {
                      std::uint32_t v = 0;
                      for (auto b : bench.read(n)) v = v << 8 | b;
                      return v;
                  }),
                  c.length);
    }
}

TEST(TightDecoder, GradientPredictsFromWhatTheRectangleWrote) {
    // 2 × 2 at (1, 1) inside a 3 × 3 framebuffer whose other pixels must not take part.
    Data rows{10, 20, 30, 1, 2, 3, 4, 5, 6, 200, 200, 200};
    ServerDeflater server;
    Data packed = server.compress(rows);
    // The pixels around the rectangle hold 0xEE; if they took part in the prediction, the first
    // pixel could not come out unchanged.
    TightBench bench(3, 3);
    bench.bytes({0x40, 2, int(packed.size())}).bytes(packed);
    bench.decode(1, 1, 2, 2);
    EXPECT_EQ(bench.pixel(1, 1), (Data{30, 20, 10, 0}));            // unchanged
    EXPECT_EQ(bench.pixel(2, 1), (Data{33, 22, 11, 0}));            // left only
    EXPECT_EQ(bench.pixel(1, 2), (Data{36, 25, 14, 0}));            // up only
    // up (11,22,33) + left (14,25,36) − up-left (10,20,30) = (15,27,39), plus 200 each, mod 256.
    EXPECT_EQ(bench.pixel(2, 2), (Data{239, 227, 215, 0}));
}

TEST(DesktopInflater, ExactSizesAndStreamEnds) {
    Data plain(100, 'a');
    ServerDeflater server;
    Data packed = server.compress(plain);
    DesktopInflater inflater;
    // The chunk holds 100 bytes, so asking for 99 is refused rather than cut short.
    expectSentence([&] { inflater.decode(packed, 99); }, "无效的远程压缩数据。");

    DesktopInflater exact;
    auto out = exact.decode(packed, 100);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    expectSentence([&] { exact.decode({}, 1); }, "无效的远程压缩数据。");
    expectSentence([&] { exact.decode(packed, 0); }, "无效的远程压缩数据。");
    // 67,108,865 is 64 MiB plus one byte.
    expectSentence([&] { exact.decode(packed, 67'108'865); }, "无效的远程压缩数据。");

    // A whole zlib stream (ended) is accepted, and the next call starts a new one.
    ServerDeflater whole;
    Data ended = whole.compress(plain, Z_FINISH);
    DesktopInflater fresh;
    fresh.decode(ended, 100);
    EXPECT_FALSE(fresh.started());
    // The same complete stream decodes a second time only because its end cleared the state; a
    // stream still running would not expect a new zlib header.
    fresh.decode(ended, 100);

    // Left-over input after the stream end is refused.
    Data trailing = ended;
    trailing.push_back(0);
    DesktopInflater strict;
    expectSentence([&] { strict.decode(trailing, 100); }, "无效的远程压缩数据。");
}
