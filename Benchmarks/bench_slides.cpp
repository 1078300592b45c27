// A 60-second 1280 × 720 caption slide beside ffmpeg alone encoding as many blank raw BGRA frames
// with the same encoder settings; the ratio is our time over ffmpeg's.
#include <chrono>
#include <cstdio>

#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Studio/StudioSlide.hpp"

using namespace brivel;
using Clock = std::chrono::steady_clock;

int main() {
    const TemporaryFolder folder("brivel-bench-");
    const std::int64_t frames = StudioSlide::frameCount(60);

    const auto ourStart = Clock::now();
    StudioSlide::write(std::nullopt, "新品上市：三分钟看懂我们的团队工作台，限时体验。", 60, false,
                       folder.path() / "slide.mp4");
    const double ours = std::chrono::duration<double>(Clock::now() - ourStart).count();

    const auto peerStart = Clock::now();
    MediaTool::run({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1280x720", "-r", "24", "-i", "/dev/zero",
                    "-frames:v", std::to_string(frames), "-an", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags",
                    "+faststart", "-f", "mp4", (folder.path() / "blank.mp4").string()},
                   std::chrono::seconds(600));
    const double peer = std::chrono::duration<double>(Clock::now() - peerStart).count();

    std::printf("frames %lld\n", static_cast<long long>(frames));
    std::printf("slide writer %.3f s\n", ours);
    std::printf("ffmpeg blank frames %.3f s\n", peer);
    std::printf("ratio %.3f\n", ours / peer);
    return 0;
}
