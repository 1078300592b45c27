/*
 * Renders real slides through StudioSlide, then probes and decodes the files again, so the checks
 * see what a viewer would see. Source pictures come from ffmpeg; for the orientation cases a
 * single JPEG is made once and exifSegment and withSegment splice a different tag into copies of
 * it. The tag reader is checked on those bytes before the turned pixels are. Failing writes are
 * judged by their exact message and by what is left on disk. Colours are compared with tolerances
 * because the encoding is lossy.
 */
#include "BrivelCore/Studio/StudioSlide.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/ImageSource.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Studio/StudioMedia.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// The count is the duration at 24 frames a second, rounded to the nearest frame and never below 2:
// 2.4 s gives 57.6 and so 58, while 0.02 s gives 0.48 and is raised to 2.
TEST(StudioSlideTest, FrameCounts) {
    for (const auto& [seconds, frames] : std::vector<std::pair<double, std::int64_t>>{
             {2.4, 58}, {2.5, 60}, {0.02, 2}, {0, 2}, {1.0 / 48, 2}, {12.0 / 5, 58}, {60, 1440}}) {
        EXPECT_EQ(StudioSlide::frameCount(seconds), frames) << seconds;
    }
}

TEST(StudioSlideTest, TextSlideIsASilentClipWithBarAndCaption) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path clip = folder.path() / "0.mp4";
    // The run of 70 W has no space to break at, so the bounds check below also covers a word too
    // long for ordinary wrapping.
    StudioSlide::write(std::nullopt, std::string(70, 'W') + "新品上市，限时优惠", 2.4, true, clip);
    const MediaTool::Probe probe = MediaTool::probe(clip, true);
    EXPECT_EQ(probe.frames, 58u);
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 1280);
    EXPECT_FALSE(probe.hasAudio);
    // The length follows the whole frames, 58 / 24 = 2.417 s, not the 2.4 s asked for. The
    // tolerance is a little more than one frame (0.042 s).
    EXPECT_NEAR(probe.videoDuration, 58.0 / 24, 0.05);
    // Top-down pixel rows: the bar (y 820 to 828 from the bottom) spans rows 452 to 460.
    const auto background = StudioMedia::pixel(clip, 0, 700, 20);
    EXPECT_NEAR(background[0], 10, 8);
    EXPECT_NEAR(background[2], 43, 8);
    const auto bar = StudioMedia::pixel(clip, 0, 100, 456);
    EXPECT_NEAR(bar[0], 61, 20);
    EXPECT_NEAR(bar[2], 255, 20);
    // Blue tells the bar (about 255) from the background (about 43), so a value under 80 means the
    // bar has not reached x 180 yet.
    EXPECT_LT(StudioMedia::pixel(clip, 0, 180, 456)[2], 80);  // past the first frame's 100 pixels
    // The caption box starts 400 px above y 380, so row 500 to 900 may hold white text.
    const Bitmap first = MediaAsset::movie(clip).frame(0, 0.05, 0.05, 4096);
    int bright = 0;
    for (int y = 0; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            // Red above 200 picks out the white caption alone: the background has about 10 and the
            // bar about 61.
            if (first.rgba[(static_cast<std::size_t>(y) * first.width + x) * 4] > 200) {
                ++bright;
                EXPECT_TRUE(y >= 500 && y <= 900 && x >= 60 && x <= 660) << x << "," << y;
                if (bright > 20000) break;
            }
        }
    }
    // Without this minimum a slide with no caption at all would pass, since the loop checks only
    // the bright pixels it finds.
    EXPECT_GT(bright, 1000);
}

TEST(StudioSlideTest, PhotoSlidesAndUnreadablePhotos) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path big = folder.path() / "big.png";
    // The colour source has no duration and would run on without end; one frame makes it a still
    // picture.
    StudioMedia::make(big, {"-f", "lavfi", "-i", "color=c=red:s=4000x3000", "-frames:v", "1"});
    // The longer side is brought down to 2048 and the other follows in proportion: 3000 × 2048 /
    // 4000 = 1536.
    const Bitmap decoded = StudioSlide::photo(big);
    EXPECT_EQ(decoded.width, 2048);
    EXPECT_EQ(decoded.height, 1536);

    const fs::path clip = folder.path() / "1.mp4";
    StudioSlide::write(big, "不画字", 1, false, clip);
    const MediaTool::Probe probe = MediaTool::probe(clip, true);
    EXPECT_EQ(probe.frames, 24u);
    EXPECT_EQ(probe.width, 1280);
    // 960 × 720 centred: red from x 160 to 1120, background outside.
    EXPECT_GT(StudioMedia::pixel(clip, 0, 170, 360)[0], 200);
    EXPECT_LT(StudioMedia::pixel(clip, 0, 150, 360)[0], 40);
    EXPECT_GT(StudioMedia::pixel(clip, 0, 640, 100)[0], 200);  // no caption over the photo

    const fs::path notImage = folder.path() / "notes.png";
    Files::writeFileAtomically(notImage, "not a picture");
    try {
        // The message names the file without its folder, and a failed slide must leave no clip
        // behind.
        StudioSlide::write(notImage, "", 1, false, folder.path() / "2.mp4");
        ADD_FAILURE();
    } catch (const ClientError& error) {
        EXPECT_EQ(std::string(error.what()), "无法读取图片：notes.png");
    }
    EXPECT_FALSE(fs::exists(folder.path() / "2.mp4"));

    // A clip file that cannot be made: the encoder never starts, and what was there stays.
    const fs::path taken = folder.path() / "taken.mp4";
    Files::writeFileAtomically(taken, "mine");
    // Two ways for the target to fail: a file that already exists, and a folder that does not.
    for (const fs::path& to : {taken, folder.path() / "gone" / "3.mp4"}) {
        try {
            StudioSlide::write(std::nullopt, "字", 1, false, to);
            ADD_FAILURE() << to;
        } catch (const ClientError& error) {
            EXPECT_EQ(std::string(error.what()), "无法启动图片转视频编码器。") << to;
        }
    }
    EXPECT_EQ(Files::readFile(taken), "mine");
}

// An APP1 segment holding one EXIF orientation entry, in either byte order.
std::string exifSegment(int orientation, bool little, std::uint16_t type = 3) {
    const auto u16 = [&](std::uint16_t v) {
        return little ? std::string{char(v & 0xFF), char(v >> 8)} : std::string{char(v >> 8), char(v & 0xFF)};
    };
    const auto u32 = [&](std::uint32_t v) {
        return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    const std::string tiff = std::string(little ? "II" : "MM") + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(type) +
                             u32(1) + u16(static_cast<std::uint16_t>(orientation)) + u16(0) + u32(0);
    // The explicit length keeps the two zero bytes, which a plain C string conversion would drop.
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    // The segment length is big-endian whatever the TIFF byte order and counts its own two bytes:
    // 6 + 26 + 2 = 34.
    return std::string("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
}

// The segment goes right behind the two-byte start-of-image marker, ahead of every other segment.
std::string withSegment(const std::string& jpeg, const std::string& segment) { return jpeg.substr(0, 2) + segment + jpeg.substr(2); }

int orientationOf(const std::string& bytes) {
    return ImageSource::orientation({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Quadrants red, blue / green, white as stored; each orientation must show them turned upright.
TEST(StudioSlideTest, PhotosAreTurnedByTheirOrientationTag) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path stored = folder.path() / "stored.jpg";
    // The picture is 80 by 40, so exchanged sides show in its size. Green is given as a number
    // because ffmpeg's named green is only half bright and would not pass the threshold of 128
    // below.
    const Process::Result made = Process::run(
        MediaTool::ffmpeg, {"-nostdin", "-v", "error", "-y", "-filter_complex",
                            "color=c=red:s=40x20[a];color=c=blue:s=40x20[b];color=c=0x00FF00:s=40x20[c];"
                            "color=c=white:s=40x20[d];[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack",
                            "-frames:v", "1", "-pix_fmt", "yuvj420p", stored.string()});
    ASSERT_TRUE(made.succeeded());
    const std::string plain = Files::readFile(stored);
    EXPECT_EQ(orientationOf(plain), 1);

    const auto colour = [](const Bitmap& bitmap, double x, double y) {
        // Row and column are each cut to whole numbers before they are combined; a fractional row
        // times the width would shift the sample sideways.
        const std::size_t at = (static_cast<std::size_t>(y * bitmap.height) * bitmap.width +
                                static_cast<std::size_t>(x * bitmap.width)) * 4;
        const int r = bitmap.rgba[at] > 128, g = bitmap.rgba[at + 1] > 128, b = bitmap.rgba[at + 2] > 128;
        return r && g && b ? 'W' : r ? 'R' : g ? 'G' : b ? 'B' : '?';
    };
    // Top left, top right, bottom left, bottom right as shown.
    const std::vector<std::pair<int, std::string>> cases{{1, "RBGW"}, {2, "BRWG"}, {3, "WGBR"}, {4, "GWRB"},
                                                         {5, "RGBW"}, {6, "GRWB"}, {7, "WBGR"}, {8, "BWRG"}};
    for (const auto& [orientation, corners] : cases) {
        const fs::path file = folder.path() / (std::to_string(orientation) + ".jpg");
        // Odd orientations are written little-endian and even ones big-endian, so both byte orders
        // meet upright and sideways pictures.
        const std::string tagged = withSegment(plain, exifSegment(orientation, orientation % 2 == 1));
        Files::writeFileAtomically(file, tagged);
        // Stops here if the tag is misread, so that a later mismatch points at the turning and not
        // at the parsing.
        ASSERT_EQ(orientationOf(tagged), orientation);
        const Bitmap upright = StudioSlide::photo(file);
        // Orientations 5 to 8 exchange width and height. For 6, a quarter turn clockwise, the
        // stored RB over GW becomes GR over WB.
        EXPECT_EQ(upright.width, orientation >= 5 ? 40 : 80) << orientation;
        EXPECT_EQ(upright.height, orientation >= 5 ? 80 : 40) << orientation;
        // The samples lie in the middle of each quadrant, away from the edges where JPEG blurs
        // colours together.
        const std::string seen{colour(upright, 0.25, 0.25), colour(upright, 0.75, 0.25), colour(upright, 0.25, 0.75),
                               colour(upright, 0.75, 0.75)};
        EXPECT_EQ(seen, corners) << orientation;
    }

    // A tag that cannot be read leaves the picture as stored.
    for (const std::string& damaged : {exifSegment(9, false), exifSegment(6, true, 4), exifSegment(6, false).substr(0, 20)}) {
        // The damage is a value outside 1 to 8, a wrong entry type, and a segment cut after 20 of
        // its 36 bytes, whose stated length then runs on into the JPEG data behind it.
        EXPECT_EQ(orientationOf(withSegment(plain, damaged)), 1);
    }
}

}  // namespace
}  // namespace brivel
