#include "BrivelCore/Studio/RoughCut.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel::RoughCut {

namespace {

using namespace std::chrono_literals;

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

std::vector<Shot> shots(double duration, double share, double pace, std::optional<double> highlight) {
    if (duration <= share) return {{0, duration}};
    const double count = std::ceil(share / std::max(pace, 1.0));
    const double length = share / count;
    std::vector<Shot> result;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const double windowStart = duration * i / count;
        const double windowEnd = duration * (i + 1) / count;
        double centre = (windowStart + windowEnd) / 2;
        if (highlight) {
            const double point = duration * *highlight;
            if (point >= windowStart && point < windowEnd) centre = point;
        }
        result.push_back({std::max(windowStart, std::min(centre - length / 2, windowEnd - length)), length});
    }
    return result;
}

void exportFilm(const std::vector<std::filesystem::path>& clips, std::int64_t seconds_, bool vertical,
                const std::filesystem::path& to, const std::vector<double>& highlights, double pace,
                const Cancellation& cancellation) {
    std::error_code error;
    if (clips.empty() || clips.size() > 12 || (seconds_ != 12 && seconds_ != 30 && seconds_ != 60) ||
        std::filesystem::symlink_status(to, error).type() != std::filesystem::file_type::not_found) {
        throw ClientError("请选择 1–12 段素材，另存为一个新文件。");
    }
    const int width = vertical ? 720 : 1280;
    const int height = vertical ? 1280 : 720;
    const double share = static_cast<double>(seconds_) / static_cast<double>(clips.size());

    struct Clip {
        MediaTool::Probe probe;
        std::vector<Shot> shots;
    };
    std::vector<Clip> planned;
    bool anyAudio = false;
    for (std::size_t j = 0; j < clips.size(); ++j) {
        const ClientError noVideo("没有视频轨：" + clips[j].filename().string());
        Clip clip;
        try {
            clip.probe = MediaTool::probe(clips[j], false, cancellation);
        } catch (const MediaError&) {
            throw noVideo;  // a file that is not media has no video track to cut
        }
        if (!clip.probe.hasVideo) throw noVideo;
        const double duration = clip.probe.videoDuration;
        if (!std::isfinite(duration) || duration <= 0.1) throw ClientError("无法读取素材时长。");
        clip.shots = shots(duration, share, pace,
                           j < highlights.size() ? std::optional<double>(highlights[j]) : std::nullopt);
        anyAudio = anyAudio || clip.probe.hasAudio;
        planned.push_back(std::move(clip));
    }

    // One filter graph: every shot trimmed from its clip (ffmpeg turns rotated pictures upright
    // on decoding), fitted into the frame with bars, and all shots joined in order. A clip
    // without sound gives silence of its shots' length, so later sound stays with its picture.
    std::vector<std::string> arguments;
    for (const std::filesystem::path& clip : clips) {
        arguments.insert(arguments.end(), {"-i", "file:" + clip.string()});
    }
    std::string graph;
    std::string joined;
    std::size_t count = 0;
    for (std::size_t j = 0; j < planned.size(); ++j) {
        const Clip& clip = planned[j];
        const std::string input = std::to_string(j);
        const std::size_t n = clip.shots.size();
        graph += "[" + input + ":v]split=" + std::to_string(n);
        for (std::size_t i = 0; i < n; ++i) graph += "[s" + input + "_" + std::to_string(i) + "]";
        graph += ";";
        if (clip.probe.hasAudio) {
            graph += "[" + input + ":a]asplit=" + std::to_string(n);
            for (std::size_t i = 0; i < n; ++i) graph += "[t" + input + "_" + std::to_string(i) + "]";
            graph += ";";
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Shot& shot = clip.shots[i];
            const std::string label = std::to_string(count++);
            const std::string start = seconds(clip.probe.videoStart + shot.start);
            const std::string length = seconds(shot.length);
            graph += "[s" + input + "_" + std::to_string(i) + "]trim=start=" + start + ":duration=" + length +
                     ",setpts=PTS-STARTPTS,scale=" + std::to_string(width) + ":" + std::to_string(height) +
                     ":force_original_aspect_ratio=decrease,pad=" + std::to_string(width) + ":" +
                     std::to_string(height) + ":(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps=30,trim=duration=" +
                     length + "[v" + label + "];";
            joined += "[v" + label + "]";
            if (!anyAudio) continue;
            if (clip.probe.hasAudio) {
                graph += "[t" + input + "_" + std::to_string(i) + "]atrim=start=" + start + ":duration=" + length +
                         ",asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=" +
                         length + "[a" + label + "];";
            } else {
                graph += "anullsrc=r=48000:cl=stereo,atrim=duration=" + length + "[a" + label + "];";
            }
            joined += "[a" + label + "]";
        }
    }
    graph += joined + "concat=n=" + std::to_string(count) + ":v=1:a=" + (anyAudio ? "1" : "0") + "[v]" +
             (anyAudio ? "[a]" : "");
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "[v]"});
    if (anyAudio) arguments.insert(arguments.end(), {"-map", "[a]", "-c:a", "aac", "-b:a", "192k"});
    // High quality: near-transparent constant quality; the index at the file's start.
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", "yuv420p",
                                       "-r", "30", "-movflags", "+faststart", "-f", "mp4"});
    // Written beside the target under a hidden name and placed only when whole, so a failed
    // export leaves nothing at `to`. The hidden file is made here first: a folder that takes no
    // new file is known before the encoder runs.
    const std::filesystem::path partial = to.parent_path() / (".brivel-" + UUID().text() + ".mp4");
    {
        const int made = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (made < 0) throw ClientError("无法创建导出任务。");
        ::close(made);
    }
    arguments.insert(arguments.begin(), "-y");  // into the empty file just made
    arguments.push_back("file:" + partial.string());
    try {
        try {
            MediaTool::run(std::move(arguments), 600s, cancellation);
        } catch (const MediaError&) {
            // Nothing written means the film's tracks never came to be: no clip gave a picture
            // that the graph of shots could be built from. Otherwise the export broke off.
            const auto written = std::filesystem::file_size(partial, error);
            throw ClientError(!error && written == 0 ? "不能创建剪辑轨道。" : "视频导出失败。");
        } catch (const std::system_error&) {
            throw ClientError("无法创建导出任务。");  // the encoder could not be started
        }
        try {
            Files::placeNew(partial, to);
        } catch (const std::system_error&) {
            throw ClientError("视频导出失败。");  // the finished film could not take its place
        }
    } catch (...) {
        std::filesystem::remove(partial, error);  // a leftover partial file is harmless beside the error
        throw;
    }
    std::filesystem::remove(partial, error);  // placeNew may have hard-linked it
}

}  // namespace brivel::RoughCut
