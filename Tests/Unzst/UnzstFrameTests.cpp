// Hand-made frames: what the decoder accepts, what it refuses, and what the sink has received
// by then.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"
#include "Unzst/Decoding.hpp"

namespace brivel::testing {
namespace {

std::string le(uint64_t value, size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; ++i) text += char(value >> (8 * i));
    return text;
}

const std::string magic = le(0xFD2FB528, 4);

// A frame header without content size or checksum; `window` is the window descriptor byte
// (0: 1 KiB; 7 << 3: 128 KiB).
std::string header(uint8_t window = 0) { return magic + '\0' + char(window); }

std::string block(bool last, unsigned type, uint32_t size) { return le(uint32_t(last) | type << 1 | size << 3, 3); }
std::string raw(const std::string& bytes, bool last = true) { return block(last, 0, uint32_t(bytes.size())) + bytes; }
std::string rle(char byte, uint32_t size, bool last = true) { return block(last, 1, size) + byte; }
std::string compressed(const std::string& body, bool last = true) {
    return block(last, 2, uint32_t(body.size())) + body;
}
std::string skippable(const std::string& content, uint32_t magicNumber = 0x184D2A50) {
    return le(magicNumber, 4) + le(content.size(), 4) + content;
}

// The body of a compressed block: the raw literals "abc" and one sequence. With the default
// modes all three tables are RLE, `tables` holding the literal-length, offset and match-length
// codes, so the bitstream holds only the offset's extra bits.
std::string sequence(const std::string& tables, const std::string& bitstream, uint8_t modes = 0x54) {
    return std::string("\x18" "abc" "\x01", 5) + char(modes) + tables + bitstream;
}
// Literal-length code 3 (all three literals), match-length code 2 (5 bytes), offset code `code`.
std::string codes(uint8_t code) { return std::string{'\x03', char(code), '\x02'}; }

const std::string abc = header() + raw("abc");

struct Case {
    std::string name;
    std::string input;
    int64_t result;      // -1 for a refusal
    std::string output;  // what the sink has received, also before a refusal
};

std::vector<Case> cases() {
    std::vector<Case> table = {
        {"empty input", "", -1, ""},
        {"one byte", "\x28", -1, ""},
        {"magic number only", magic, -1, ""},
        {"unknown magic number", le(0xFD2FB527, 4) + '\0' + '\0' + raw("abc"), -1, ""},
        {"reserved header bit", magic + '\x08' + '\0' + raw("abc"), -1, ""},
        {"dictionary id 0", magic + '\x01' + '\0' + '\0' + raw("abc"), 3, "abc"},
        {"4-byte dictionary id 0", magic + '\x03' + '\0' + le(0, 4) + raw("abc"), 3, "abc"},
        {"dictionary id 5", magic + '\x01' + '\0' + '\x05' + raw("abc"), -1, ""},
        {"window of 128 MiB", header(17 << 3) + raw("abc"), 3, "abc"},
        {"window above 128 MiB", header(17 << 3 | 1) + raw("abc"), -1, ""},
        {"single segment above 128 MiB", magic + '\xE0' + le(134217729, 8) + raw("abc"), -1, ""},
        {"single segment of 0 bytes", magic + '\x20' + '\0' + raw(""), 0, ""},
        {"content size matches", magic + '\x20' + '\x03' + raw("abc"), 3, "abc"},
        {"content size differs", magic + '\x20' + '\x05' + raw("abc"), -1, "abc"},
        {"2-byte content size adds 256", magic + '\x40' + '\0' + le(0, 2) + rle('x', 256), 256, std::string(256, 'x')},
        // The low 32 bits of XXH64("abc") are 0xAD770999.
        {"checksum matches", magic + '\x04' + '\0' + raw("abc") + le(0xAD770999, 4), 3, "abc"},
        {"checksum differs", magic + '\x04' + '\0' + raw("abc") + le(0xAD770998, 4), -1, "abc"},
        {"checksum over two blocks", magic + '\x04' + '\0' + raw("a", false) + rle('b', 0, false) + raw("bc") +
         le(0xAD770999, 4), 3, "abc"},
        {"checksum missing", magic + '\x04' + '\0' + raw("abc"), -1, "abc"},
        {"checksum cut", magic + '\x04' + '\0' + raw("abc") + "\xDE\xAD\xBE", -1, "abc"},
        {"no block", header(), -1, ""},
        {"no last block", header() + raw("abc", false), -1, "abc"},
        {"block cut", header() + block(true, 0, 5) + "abc", -1, ""},
        {"block over 128 KiB", header() + raw(std::string(131073, 'a')), -1, ""},
        {"RLE block of 128 KiB", header(7 << 3) + rle('z', 131072), 131072, std::string(131072, 'z')},
        // A block never produces more than the window: 1 KiB here, or the content size of a
        // single-segment frame.
        {"RLE block of the window", header() + rle('z', 1024), 1024, std::string(1024, 'z')},
        {"RLE block over the window", header() + rle('z', 1025), -1, ""},
        {"raw block over the window", header() + raw(std::string(1025, 'r')), -1, ""},
        {"RLE block over a single segment", magic + '\x20' + '\x03' + rle('z', 4), -1, ""},
        {"RLE literals over the window", header() + compressed(le(1 | 1 << 2 | 1025 << 4, 2) + "l" + '\0'), -1, ""},
        {"sequences over a single segment", magic + '\x20' + '\x14' + compressed(sequence({'\x03', '\0', '\x1F'}, "\x01")),
         -1, ""},
        {"reserved block type", header() + block(true, 3, 3) + "abc", -1, ""},
        {"empty compressed block", header() + block(true, 2, 0), -1, ""},
        {"two frames", abc + header() + raw("def"), 6, "abcdef"},
        {"skippable frames only", skippable("xyz") + skippable("", 0x184D2A5F), 0, ""},
        {"skippable frame cut", le(0x184D2A50, 4) + le(10, 4) + "xyz", -1, ""},
        {"skippable frame between frames", abc + skippable("xyz") + header() + raw("def"), 6, "abcdef"},
        {"garbage after a frame", abc + "garbage!", -1, "abc"},

        // Literals and the sequence count.
        {"zero sequences", header() + compressed(std::string("\x28" "hello" "\x00", 7)), 5, "hello"},
        {"zero sequences, then a byte", header() + compressed(std::string("\x28" "hello" "\x00\x00", 8)), -1, ""},
        {"no sequences section", header() + compressed("\x28" "hello"), -1, ""},
        {"raw literals past the block", header() + compressed("\x28" "hel"), -1, ""},
        {"2-byte literals header in 1 byte", header() + compressed("\x04"), -1, ""},
        {"literals above 128 KiB", header() + compressed(le(3 << 2 | 131073 << 4, 3) + "\x00"), -1, ""},
        {"treeless literals first", header() + compressed(std::string("\x13\x40\x00\x01\x00", 5)), -1, ""},

        // Sequences.
        {"repeat offset 1", header() + compressed(sequence(codes(0), "\x01")), 8, "abcccccc"},
        {"new offset 1", header() + compressed(sequence(codes(2), "\x04")), 8, "abcccccc"},
        {"offset to the frame's first byte", header() + compressed(sequence(codes(2), "\x06")), 8, "abcabcab"},
        {"offset before the frame's start", header() + compressed(sequence(codes(2), "\x07")), -1, ""},
        {"offset into the previous frame", abc + header() + compressed(sequence(codes(2), "\x07")), -1, "abc"},
        {"offset into an earlier block", header() + raw("xyz", false) + compressed(sequence(codes(2), "\x07")), 11,
         "xyzabczabcz"},
        {"bits left over", header() + compressed(sequence(codes(0), "\x02")), -1, ""},
        {"bits missing", header() + compressed(sequence(codes(2), "\x01")), -1, ""},
        {"empty bitstream", header() + compressed(sequence(codes(0), "")), -1, ""},
        {"bitstream ending in 0", header() + compressed(sequence(codes(0), std::string("\x01\x00", 2))), -1, ""},
        {"reserved mode bits", header() + compressed(sequence(codes(0), "\x01", 0x55)), -1, ""},
        {"literal-length code 36", header() + compressed(sequence({'\x24', '\0', '\x02'}, "\x01")), -1, ""},
        {"offset code 32", header() + compressed(sequence(codes(32), "\x01")), -1, ""},
        {"match-length code 53", header() + compressed(sequence({'\x03', '\0', '\x35'}, "\x01")), -1, ""},
        {"repeated tables in the first block", header() + compressed(sequence("", "\x01", 0xFC)), -1, ""},
        {"repeated tables of an earlier block",
         header() + compressed(sequence(codes(0), "\x01"), false) + compressed(sequence("", "\x01", 0xFC)), 16,
         "abccccccabcccccc"},
        {"repeated tables of the previous frame",
         header() + compressed(sequence(codes(0), "\x01")) + header() + compressed(sequence("", "\x01", 0xFC)), -1,
         "abcccccc"},
    };
    for (size_t extra = 1; extra <= 4; ++extra)
        table.push_back({"a frame and " + std::to_string(extra) + " more bytes", abc + std::string(extra, '\0'), -1,
                         "abc"});
    return table;
}

TEST(UnzstFrameTests, AcceptsAndRefusesHandMadeFrames) {
    for (const Case& each : cases()) {
        SCOPED_TRACE(each.name);
        const Decoded decoded = decode(each.input);
        EXPECT_EQ(decoded.result, each.result);
        EXPECT_TRUE(decoded.output == each.output) << decoded.output.size() << " bytes";
    }
}

TEST(UnzstFrameTests, ReadsTheThreeByteSequenceCount) {
    // 32,512 sequences (count bytes FF 00 00) of no literals and a 3-byte match, every code RLE
    // and no bits in the stream. With no literals, offset code 0 takes the second repeat offset
    // and swaps the first two, so the offsets take turns: 4, 1, 4, 1, ...
    const std::string body = std::string("\x00\xFF\x00\x00\x54\x00\x00\x00\x01", 9);
    std::string expected = "abcdefgh";
    uint32_t repeats[2] = {1, 4};
    for (int i = 0; i < 32512; ++i) {
        const uint32_t offset = repeats[1];
        repeats[1] = repeats[0];
        repeats[0] = offset;
        for (int k = 0; k < 3; ++k) expected += expected[expected.size() - offset];
    }
    EXPECT_TRUE(decode(header(7 << 3) + raw("abcdefgh", false) + compressed(body)).output == expected);
    EXPECT_EQ(decode(header() + raw("abcdefgh", false) + compressed(std::string("\x00\xFF\x00", 3))).result, -1);
}

TEST(UnzstFrameTests, HandsOverOneBlockPerCall) {
    EXPECT_EQ(decode(header(7 << 3) + rle('z', 131072)).pieces, std::vector<size_t>{131072});
    // A block without output gives no call.
    EXPECT_EQ(decode(header() + raw("", false) + raw("abc", false) + rle('x', 0, false) + raw("de")).pieces,
              (std::vector<size_t>{3, 2}));
    EXPECT_TRUE(decode(skippable("xyz")).pieces.empty());
}

TEST(UnzstFrameTests, StopsWhenTheSinkAsks) {
    // The bytes after the first block are not looked at, so the garbage there does not matter.
    const Decoded decoded = decode(header() + raw("abc", false) + raw("def") + "garbage", 1);
    EXPECT_EQ(decoded.result, 3);
    EXPECT_EQ(decoded.output, "abc");
    EXPECT_EQ(decode(abc + header() + raw("def") + "garbage", 2).result, 6);
}

// A real frame with Huffman literals and FSE tables, cut short or damaged.
class UnzstDamageTests : public ::testing::Test {
protected:
    void SetUp() override {
        Files::writeFileAtomically(folder.path() / "text", text);
        const auto made = runShell("zstd -q -19 -c " + shellQuoted((folder.path() / "text").string()));
        ASSERT_EQ(made.status, 0);
        frame = made.output;
        ASSERT_EQ(decode(frame).output, text);
    }

    TemporaryFolder folder{"brivel-unzst-"};
    const std::string text = jsonLines(60'000, 3);
    std::string frame;
};

TEST_F(UnzstDamageTests, RefusesEveryTruncation) {
    for (size_t length = 0; length < frame.size(); length += length + 16 < frame.size() ? 7 : 1) {
        SCOPED_TRACE(length);
        const Decoded decoded = decode(std::string_view(frame).substr(0, length));
        EXPECT_EQ(decoded.result, -1);
        EXPECT_EQ(text.compare(0, decoded.output.size(), decoded.output), 0);
    }
}

TEST_F(UnzstDamageTests, SurvivesFlippedBits) {
    // Damage can still decode where the frame carries no checksum; what matters is that nothing
    // reads or writes out of bounds and the result tells the truth about the output.
    std::mt19937_64 random(11);
    size_t refused = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string damaged = frame;
        for (int flips = 1 + int(random() % 3); flips > 0; --flips)
            damaged[4 + random() % (damaged.size() - 4)] ^= char(1 << (random() % 8));
        const Decoded decoded = decode(damaged);
        if (decoded.result < 0) ++refused;
        else EXPECT_EQ(decoded.result, int64_t(decoded.output.size()));
    }
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace brivel::testing
