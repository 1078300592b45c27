#include "BrivelCore/Studio/StudioSlide.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Studio/StudioMedia.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

TEST(StudioSlideTest, FrameCounts) {
    for (const auto& [seconds, frames] : std::vector<std::pair<double, std::int64_t>>{
             {2.4, 58}, {2.5, 60}, {0.02, 2}, {0, 2}, {1.0 / 48, 2}, {12.0 / 5, 58}, {60, 1440}}) {
        EXPECT_EQ(StudioSlide::frameCount(seconds), frames) << seconds;
    }
}

TEST(StudioSlideTest, TextSlideIsASilentClipWithBarAndCaption) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path clip = folder.path() / "0.mp4";
    StudioSlide::write(std::nullopt, std::string(70, 'W') + "新品上市，限时优惠", 2.4, true, clip);
    const MediaTool::Probe probe = MediaTool::probe(clip, true);
    EXPECT_EQ(probe.frames, 58u);
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 1280);
    EXPECT_FALSE(probe.hasAudio);
    EXPECT_NEAR(probe.videoDuration, 58.0 / 24, 0.05);
    // Top-down pixel rows: the bar (y 820 to 828 from the bottom) spans rows 452 to 460.
    const auto background = StudioMedia::pixel(clip, 0, 700, 20);
    EXPECT_NEAR(background[0], 10, 8);
    EXPECT_NEAR(background[2], 43, 8);
    const auto bar = StudioMedia::pixel(clip, 0, 100, 456);
    EXPECT_NEAR(bar[0], 61, 20);
    EXPECT_NEAR(bar[2], 255, 20);
    EXPECT_LT(StudioMedia::pixel(clip, 0, 180, 456)[2], 80);  // past the first frame's 100 pixels
    // The caption box starts 400 px above y 380, so row 500 to 900 may hold white text.
    const Bitmap first = MediaAsset::movie(clip).frame(0, 0.05, 0.05, 4096);
    int bright = 0;
    for (int y = 0; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            if (first.rgba[(static_cast<std::size_t>(y) * first.width + x) * 4] > 200) {
                ++bright;
                EXPECT_TRUE(y >= 500 && y <= 900 && x >= 60 && x <= 660) << x << "," << y;
                if (bright > 20000) break;
            }
        }
    }
    EXPECT_GT(bright, 1000);
}

TEST(StudioSlideTest, PhotoSlidesAndUnreadablePhotos) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path big = folder.path() / "big.png";
    StudioMedia::make(big, {"-f", "lavfi", "-i", "color=c=red:s=4000x3000", "-frames:v", "1"});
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
        StudioSlide::write(notImage, "", 1, false, folder.path() / "2.mp4");
        ADD_FAILURE();
    } catch (const ClientError& error) {
        EXPECT_EQ(std::string(error.what()), "无法读取图片：notes.png");
    }
    EXPECT_FALSE(fs::exists(folder.path() / "2.mp4"));
}

}  // namespace
}  // namespace brivel
