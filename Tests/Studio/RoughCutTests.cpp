#include "BrivelCore/Studio/RoughCut.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Studio/StudioMedia.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using RoughCut::Shot;

TEST(RoughCutTest, ShotsStayInTheirWindows) {
    // 30 s over three clips at pace 2: a 40 s clip gives five shots of 2 s in windows of 8 s.
    EXPECT_EQ(RoughCut::shots(40, 10, 2, std::nullopt),
              (std::vector<Shot>{{3, 2}, {11, 2}, {19, 2}, {27, 2}, {35, 2}}));
    EXPECT_EQ(RoughCut::shots(40, 10, 2, 0.25)[1], (Shot{9, 2}));
    EXPECT_EQ(RoughCut::shots(40, 10, 2, 0.21)[1], (Shot{8, 2}));  // held at the window's start
    EXPECT_EQ(RoughCut::shots(40, 10, 2, 0.2)[1], (Shot{8, 2}));   // a window's end belongs to the next
    EXPECT_EQ(RoughCut::shots(40, 10, 2, 0.2)[0], (Shot{3, 2}));
    EXPECT_EQ(RoughCut::shots(6, 10, 2, std::nullopt), (std::vector<Shot>{{0, 6}}));
    EXPECT_EQ(RoughCut::shots(10, 10, 2, std::nullopt), (std::vector<Shot>{{0, 10}}));
    EXPECT_EQ(RoughCut::shots(90, 12, 4, std::nullopt), (std::vector<Shot>{{13, 4}, {43, 4}, {73, 4}}));
    EXPECT_EQ(RoughCut::shots(90, 12, 0.5, std::nullopt), RoughCut::shots(90, 12, 1, std::nullopt));
    EXPECT_EQ(RoughCut::shots(90, 12, 20, std::nullopt), (std::vector<Shot>{{39, 12}}));
}

TEST(RoughCutTest, RefusesBadInputBeforeReadingAnything) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path missing = folder.path() / "missing.mp4";
    const fs::path taken = folder.path() / "taken.mp4";
    Files::writeFileAtomically(taken, "x");
    const std::string message = "请选择 1–12 段素材，另存为一个新文件。";
    const auto refused = [&](std::vector<fs::path> clips, std::int64_t seconds, const fs::path& to) {
        try {
            RoughCut::exportFilm(clips, seconds, false, to, {}, 2);
            return std::string();
        } catch (const ClientError& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(refused({}, 12, folder.path() / "a.mp4"), message);
    EXPECT_EQ(refused(std::vector<fs::path>(13, missing), 12, folder.path() / "a.mp4"), message);
    EXPECT_EQ(refused({missing}, 15, folder.path() / "a.mp4"), message);
    EXPECT_EQ(refused({missing}, 12, taken), message);

    StudioMedia::make(folder.path() / "tone.m4a", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"});
    EXPECT_EQ(refused({folder.path() / "tone.m4a"}, 12, folder.path() / "a.mp4"), "没有视频轨：tone.m4a");
    EXPECT_FALSE(fs::exists(folder.path() / "a.mp4"));
}

TEST(RoughCutTest, ColourCodedClipIsCutAroundItsWindowsWithSound) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path clip = folder.path() / "colours.mp4";
    // 24 s: red, green, blue for 8 s each, with a tone.
    StudioMedia::make(clip, {"-f", "lavfi", "-i",
                             "color=c=red:s=160x120:r=30:d=8[a];color=c=lime:s=160x120:r=30:d=8[b];"
                             "color=c=blue:s=160x120:r=30:d=8[c];[a][b][c]concat=n=3",
                             "-f", "lavfi", "-i", "sine=d=24", "-c:a", "aac", "-shortest"});
    const fs::path film = folder.path() / "film.mp4";
    RoughCut::exportFilm({clip}, 12, true, film, {}, 4);
    const MediaTool::Probe probe = MediaTool::probe(film, true);
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 1280);
    EXPECT_TRUE(probe.hasAudio);
    EXPECT_NEAR(probe.videoDuration, 12, 0.1);
    EXPECT_NEAR(static_cast<double>(probe.frames), 360, 2);
    // Three shots of 4 s, one from each colour; the picture sits in the middle between bars.
    const std::vector<std::array<int, 3>> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int shot = 0; shot < 3; ++shot) {
        const auto centre = StudioMedia::pixel(film, shot * 4 + 2, 360, 640);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], colours[shot][c], 40) << shot;
        const auto bar = StudioMedia::pixel(film, shot * 4 + 2, 360, 20);
        EXPECT_LT(bar[0] + bar[1] + bar[2], 40) << shot;
    }
}

TEST(RoughCutTest, SilentAndRotatedClips) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path upright = folder.path() / "wide.mp4";
    StudioMedia::colourClip(upright, "white", 2, false, "320x240");
    const fs::path rotated = folder.path() / "rotated.mp4";
    const Process::Result tagged = Process::run(
        MediaTool::ffmpeg, {"-nostdin", "-v", "error", "-i", upright.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                            rotated.string()});
    ASSERT_TRUE(tagged.succeeded());
    EXPECT_EQ(std::abs(MediaTool::probe(rotated).rotation), 90);

    const fs::path film = folder.path() / "film.mp4";
    RoughCut::exportFilm({rotated}, 12, false, film, {}, 2);
    const MediaTool::Probe probe = MediaTool::probe(film);
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    EXPECT_FALSE(probe.hasAudio);
    EXPECT_NEAR(probe.videoDuration, 2, 0.1);
    // Upright the clip is 240 × 320: 540 × 720 in the middle, bars at the sides.
    EXPECT_GT(StudioMedia::pixel(film, 1, 640, 360)[0], 200);
    EXPECT_GT(StudioMedia::pixel(film, 1, 640 - 260, 360)[0], 200);
    EXPECT_LT(StudioMedia::pixel(film, 1, 640 - 290, 360)[0], 40);

    // A silent clip between two with sound leaves a gap in one continuous audio track.
    const fs::path loud = folder.path() / "loud.mp4";
    StudioMedia::colourClip(loud, "red", 2, true);
    const fs::path mixed = folder.path() / "mixed.mp4";
    RoughCut::exportFilm({loud, upright, loud}, 12, false, mixed, {}, 2);
    const MediaTool::Probe both = MediaTool::probe(mixed);
    EXPECT_TRUE(both.hasAudio);
    EXPECT_NEAR(both.videoDuration, 6, 0.15);
    EXPECT_NEAR(both.audioDuration, 6, 0.15);
    // Nothing but the film is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 5);
}

// A clip whose container reads but whose pictures are zeros: ffprobe sees a video track of two
// seconds, yet no frame decodes.
void damagedClip(const fs::path& file) {
    StudioMedia::make(file, {"-f", "lavfi", "-i", "color=c=blue:s=320x240:r=30:d=2", "-movflags", "+faststart"});
    std::string bytes = Files::readFile(file);
    const std::size_t data = bytes.find("mdat");
    ASSERT_NE(data, std::string::npos);
    std::fill(bytes.begin() + std::ptrdiff_t(data + 4), bytes.end(), '\0');
    Files::writeFileAtomically(file, bytes);
}

// Files written while it lives stop at `bytes`, as on a full disk; the writer past it is stopped.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST(RoughCutTest, FailuresAreTheCutsOwnSentences) {
    const TemporaryFolder folder("brivel-test-");
    const auto failure = [&](const std::vector<fs::path>& clips, const fs::path& to) {
        try {
            RoughCut::exportFilm(clips, 12, false, to, {}, 2);
            return std::string("exported");
        } catch (const ClientError& error) {
            return std::string(error.what());
        }
    };
    const fs::path notes = folder.path() / "notes.mp4";
    Files::writeFileAtomically(notes, "not a movie at all");
    const fs::path damaged = folder.path() / "damaged.mp4";
    damagedClip(damaged);
    const fs::path busy = folder.path() / "busy.mp4";
    StudioMedia::make(busy, {"-f", "lavfi", "-i", "testsrc=s=640x480:r=30:d=2"});
    const auto before = std::distance(fs::directory_iterator(folder.path()), {});

    const fs::path film = folder.path() / "film.mp4";
    EXPECT_EQ(failure({busy, notes}, film), "没有视频轨：notes.mp4");
    EXPECT_EQ(failure({damaged}, film), "不能创建剪辑轨道。");
    EXPECT_EQ(failure({busy}, folder.path() / "gone" / "film.mp4"), "无法创建导出任务。");
    {
        const FileSizeLimit limit(16 << 10);
        EXPECT_EQ(failure({busy}, film), "视频导出失败。");
    }
    // Nothing is left of any of them: no film, no hidden part of one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), before);
}

}  // namespace
}  // namespace brivel
