/*
 * Checks how ChatMovie takes a cover picture from a video and how ChatFile::modelImage() picks the
 * image for each kind of attachment. The clips are made once for the suite and shared through a
 * static pointer; their brightness encodes time, so a test can read from a pixel when a frame was
 * taken. Each test gets its own TMPDIR, and the teardown fails if anything is left in it, which
 * makes cleanup part of every test here.
 */
#include "BrivelCore/Runner/ChatMovie.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "BrivelCore/Foundation/ImageSource.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"
#include "Dispatch/AttachmentFixtures.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

using testing::AttachmentFixtures;

std::string refusal(const std::function<void()>& work) {
    try {
        work();
        return "";
    } catch (const ClientError& error) {
        return error.message();
    }
}

// Video clips whose brightness tells the time: luma = 16 + 100 × seconds, so the red channel of a
// frame says when it was taken.
class ChatMovieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new AttachmentFixtures;
        // The double quotes are for the shell, the single ones keep the comma in min() from ending
        // the filter. The cap of 235 is reached at 2.19 s, so later frames look alike. A key frame
        // distance of 250 allows 10 s between key frames at 25 frames a second, so a frame at 1 s
        // generally has to be decoded from the start.
        const std::string ramp = "-f lavfi -i \"color=black:s=96x64:r=25:d=%D,geq=lum='min(235,16+100*T)':cb=128:cr=128\" "
                                 "-c:v mpeg4 -q:v 2 -g 250 -pix_fmt yuv420p ";
        const auto clip = [&](const std::string& seconds, const std::string& rest) {
            std::string command = ramp;
            command.replace(command.find("%D"), 2, seconds);
            fixtures_->ffmpeg(command + rest);
        };
        clip("3", "three.mp4");
        // With faststart the index stands before the frames, so this clip can lose its tail and
        // still be opened. DamagedVideos depends on this, and on three.mp4 above being written
        // without it.
        clip("30", "-movflags +faststart thirty.mp4");
        // A white top-left quarter shows which way the picture was turned.
        fixtures_->ffmpeg("-f lavfi -i \"color=black:s=96x64:r=25:d=1,drawbox=x=0:y=0:w=48:h=32:color=white:t=fill\" "
                          "-c:v mpeg4 -q:v 2 -pix_fmt yuv420p flat.mov");
        // The stream is copied, not encoded again: the stored frames stay 96×64, and the turn
        // exists just as metadata that a reader has to apply.
        fixtures_->ffmpeg("-i flat.mov -c copy -metadata:s:v:0 rotate=90 rotated.mov");
        // How ffmpeg itself shows it: turned upright, as raw RGBA.
        fixtures_->ffmpeg("-i rotated.mov -frames:v 1 -f rawvideo -pix_fmt rgba upright.rgba");
        fixtures_->ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a aac sound.mp4");
        fixtures_->ffmpeg("-f lavfi -i testsrc=size=4000x2000 -frames:v 1 wide.gif");
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }

    static ChatFile attachment(const std::string& file, const std::string& name) {
        return ChatFile(name, fixtures_->bytes(file));
    }

    // Seconds into the clip that a frame's brightness stands for.
    static double time(const Bitmap& frame) {
        // Index of the red byte of the middle pixel, four bytes to a pixel: in a 96×64 frame (32 ×
        // 96 + 48) × 4 = 12480.
        const std::size_t middle = (static_cast<std::size_t>(frame.height / 2) * frame.width + frame.width / 2) * 4;
        // At 1 s luma is 116, which decodes to a red of about 116; 116 / 1.164 + 16 is again about
        // 116, giving 1.0.
        const double luma = frame.rgba[middle] / 1.164 + 16;  // limited-range luma back from full-range red
        return (luma - 16) / 100;
    }

    // Runs after the locals of the test body are destroyed, so a movie that cleans up in its
    // destructor has already done so.
    void TearDown() override {
        for (const auto& entry : std::filesystem::directory_iterator(temporary_.path())) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }

    static AttachmentFixtures* fixtures_;
    // Must be declared before environment_, whose initializer reads its path; members are built in
    // the order of declaration.
    TemporaryFolder temporary_{"brivel-tmp-"};
    testing::ScopedEnvironment environment_{{"TMPDIR", temporary_.path().string()}};
};

AttachmentFixtures* ChatMovieTest::fixtures_ = nullptr;

TEST_F(ChatMovieTest, TheCoverIsTakenATenthInAndAtMostOneSecond) {
    const ChatMovie three(attachment("three.mp4", "three.mp4"));
    const auto early = three.cover(1280);
    // The seconds of a cover are the length of the clip, not the moment of the frame; that moment
    // is read from the brightness.
    EXPECT_NEAR(early.seconds, 3.0, 0.05);
    EXPECT_NEAR(time(early.image), 0.3, 0.16);
    // The argument is an upper bound: a 96-pixel clip is not enlarged to 1280.
    EXPECT_EQ(early.image.width, 96);

    const ChatMovie thirty(attachment("thirty.mp4", "thirty.MP4"));
    const auto late = thirty.cover(1280);
    EXPECT_NEAR(late.seconds, 30.0, 0.05);
    // A tenth of 30 s would be 3 s, so the one-second cap applies.
    EXPECT_NEAR(time(late.image), 1.0, 0.16);

    const auto small = thirty.cover(48);
    EXPECT_EQ(small.image.width, 48);
    EXPECT_EQ(small.image.height, 32);
}

TEST_F(ChatMovieTest, ARotatedRecordingComesOutUpright) {
    const ChatMovie movie(attachment("rotated.mov", "rotated.mov"));
    const auto cover = movie.cover(1280);
    ASSERT_EQ(cover.image.width, 64);
    ASSERT_EQ(cover.image.height, 96);
    const Data upright = fixtures_->bytes("upright.rgba");
    ASSERT_EQ(upright.size(), cover.image.rgba.size());
    // The quarter centres agree with ffmpeg's own upright picture.
    for (const auto& [x, y] : {std::pair{16, 24}, std::pair{48, 24}, std::pair{16, 72}, std::pair{48, 72}}) {
        const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 4;
        EXPECT_NEAR(cover.image.rgba[at], upright[at], 24) << x << "," << y;
    }
}

TEST_F(ChatMovieTest, WithoutAVideoTrackThereIsNoCover) {
    // Made outside the lambda on purpose of the check: the file is admitted by its name and first
    // box, and the lack of a video track shows up when an image is asked for.
    const ChatFile sound = attachment("sound.mp4", "sound.mp4");
    EXPECT_EQ(refusal([&] { sound.modelImage(); }), "没有可播放的视频轨。");
}

TEST_F(ChatMovieTest, DamagedVideos) {
    // Cut after the frames of the first half second: the frame at 1 s is gone, the first one is not.
    const std::string positions = fixtures_->output(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time,pos -of csv=p=0 thirty.mp4");
    std::istringstream lines(positions);
    std::string line;
    std::size_t cut = 0;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        // Lines read "time,position". Frames are 0.04 s apart, so the first one at or after 0.5 s
        // is at 0.52 s, and cutting at its position keeps the frames up to 0.48 s.
        if (std::stod(line.substr(0, comma)) >= 0.5) {
            cut = std::stoul(line.substr(comma + 1));
            break;
        }
    }
    // A cut of 0 means that no line matched.
    ASSERT_GT(cut, 0u);
    fixtures_->truncate("thirty.mp4", "cut.mp4", cut);
    const ChatMovie cut30(attachment("cut.mp4", "cut.mp4"));
    const auto first = cut30.cover(1280);
    EXPECT_NEAR(first.seconds, 30.0, 0.05);
    // The cover falls back to the first frame, of brightness 0, while the length still comes from
    // the intact index.
    EXPECT_NEAR(time(first.image), 0.0, 0.1);

    // Its index written last, a cut clip has none.
    const Data whole = fixtures_->bytes("three.mp4");
    const ChatFile truncated("half.mp4", Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    // Admission looks at the first box, which survives the cut; the failure comes from decoding
    // and is a MediaError.
    EXPECT_THROW(truncated.modelImage(), MediaError);
}

TEST_F(ChatMovieTest, ModelPicturesPerKind) {
    const auto gif = attachment("wide.gif", "wide.gif");
    const auto png = gif.modelImage();
    ASSERT_TRUE(png);
    const auto properties = ImageSource::properties(*png);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->format, ImageSource::Format::png);
    // 4000×2000 scaled by 0.32 to fit 1280, sent as a PNG of the first frame.
    EXPECT_EQ(properties->width, 1280);
    EXPECT_EQ(properties->height, 640);
    EXPECT_TRUE(properties->complete);

    const auto video = attachment("three.mp4", "clip.mp4");
    EXPECT_EQ(video.ref.label(), "clip.mp4（仅发送封面）");
    const auto cover = video.modelImage();
    ASSERT_TRUE(cover);
    EXPECT_EQ(ImageSource::properties(*cover)->width, 96);

    const Bitmap large{3000, 10, std::vector<std::uint8_t>(3000 * 10 * 4, 90)};
    const ChatFile picture("large.png", large.png());
    // A plain picture is passed on byte for byte, even though it is wider than 1280.
    EXPECT_EQ(picture.modelImage(), picture.bytes);
    const std::string text = "notes";
    EXPECT_EQ(ChatFile("n.txt", Data(text.begin(), text.end())).modelImage(), std::nullopt);

    // Whole in its structure, but its one image has no colour table to decode with.
    const Data paletteless = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 10, 0, 10, 0, 0,
                              2, 3, 1, 2, 3, 0, 0x3B};
    const ChatFile broken("broken.gif", paletteless);
    EXPECT_EQ(broken.ref.motion, ChatAttachment::Motion::gif);
    EXPECT_EQ(refusal([&] { broken.modelImage(); }), "无法读取 GIF 首帧。");

}

TEST_F(ChatMovieTest, EachMovieHasItsOwnFolderUntilItEnds) {
    const ChatFile clip = attachment("three.mp4", "clip.mp4");
    std::filesystem::path first, second;
    {
        const ChatMovie one(clip), two(clip);
        ASSERT_TRUE(one.temporary() && two.temporary());
        // The paths are copied out because the movies are gone when the folders are looked for
        // again.
        first = *one.temporary();
        second = *two.temporary();
        EXPECT_NE(first, second);
        EXPECT_TRUE(first.filename().string().starts_with("Brivel-video-"));
        EXPECT_EQ(one.url(), first / "clip.mp4");
        // Access for the owner alone.
        EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
                  static_cast<std::filesystem::perms>(0700));
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));

    // The mark in the reference and the file extension are both required: here one is missing
    // while the other is right, and below it is the other way round.
    ChatFile unmarked = clip;
    unmarked.ref.motion.reset();
    EXPECT_EQ(refusal([&] { ChatMovie movie(unmarked); }), "附件不是视频。");
    ChatFile renamed = clip;
    renamed.ref.name = "clip.avi";
    EXPECT_EQ(refusal([&] { ChatMovie movie(renamed); }), "附件不是视频。");

    // A movie opened by path uses the file where it lies, so it has no temporary folder to remove.
    const ChatMovie own(fixtures_->folder() / "three.mp4");
    EXPECT_FALSE(own.temporary());
    EXPECT_NEAR(own.cover(1280).seconds, 3.0, 0.05);
    // This file exists but is no video, and gets the same message as a missing one.
    EXPECT_EQ(refusal([&] { ChatMovie movie(fixtures_->folder() / "wide.gif"); }), "找不到本地视频。");
    EXPECT_EQ(refusal([&] { ChatMovie movie(fixtures_->folder() / "missing.mp4"); }), "找不到本地视频。");
}

}  // namespace
}  // namespace brivel
