// A 60-second 1280 × 720 caption slide beside ffmpeg alone encoding the slide writer's own frames
// with the same encoder settings: the frames of a 5-second slide of the same caption, drawn once
// into a raw file beforehand and read twelve times over, as many frames as the slide has. The
// ratio is our time over ffmpeg's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Studio/StudioSlide.hpp"

using namespace brivel;
using Clock = std::chrono::steady_clock;

int main() {
    const TemporaryFolder folder("brivel-bench-");
    const std::string caption = "新品上市：三分钟看懂我们的团队工作台，限时体验。";
    const std::int64_t frames = StudioSlide::frameCount(60);
    const std::int64_t loops = frames / StudioSlide::frameCount(5);

    const std::filesystem::path raw = folder.path() / "frames.bgra";
    {
        std::ofstream file(raw, std::ios::binary);
        StudioSlide::frames(std::nullopt, caption, 5, false, [&](const std::uint8_t* bytes, std::size_t size) {
            file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        });
        if (!file.flush()) return 1;
    }
    const auto drawStart = Clock::now();
    std::size_t drawn = 0;
    StudioSlide::frames(std::nullopt, caption, 60, false, [&](const std::uint8_t* bytes, std::size_t) { drawn += bytes[0]; });
    const double drawing = std::chrono::duration<double>(Clock::now() - drawStart).count();

    // Each side twice, taking turns, and the faster run of each: the machine's load varies.
    double peer = 1e9;
    double ours = 1e9;
    for (int round = 0; round < 2; ++round) {
        const std::filesystem::path peerFile = folder.path() / ("peer" + std::to_string(round) + ".mp4");
        const std::filesystem::path ourFile = folder.path() / ("slide" + std::to_string(round) + ".mp4");
        const auto peerStart = Clock::now();
        MediaTool::run({"-stream_loop", std::to_string(loops - 1), "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1280x720",
                        "-r", "24", "-i", "file:" + raw.string(), "-frames:v", std::to_string(frames), "-an", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4",
                        "file:" + peerFile.string()},
                       std::chrono::seconds(600));
        peer = std::min(peer, std::chrono::duration<double>(Clock::now() - peerStart).count());

        const auto ourStart = Clock::now();
        StudioSlide::write(std::nullopt, caption, 60, false, ourFile);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - ourStart).count());
    }

    std::printf("frames %lld\n", static_cast<long long>(frames));
    std::printf("drawing alone %.3f s (%zu)\n", drawing, drawn % 2);
    std::printf("slide writer %.3f s\n", ours);
    std::printf("ffmpeg on the same frames %.3f s\n", peer);
    std::printf("ratio %.3f\n", ours / peer);
    return 0;
}
