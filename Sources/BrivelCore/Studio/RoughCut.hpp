#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::RoughCut {

// One piece of a clip taken into the film: seconds from the clip's start.
struct Shot {
    double start = 0;
    double length = 0;
    bool operator==(const Shot&) const = default;
};

// The shots of a clip of `duration` seconds given `share` seconds of the film: the whole clip
// when it is no longer than its share, else ceil(share / max(pace, 1)) shots of equal length, each
// inside its window of the clip, centred on the highlight (a fraction of the duration) when it
// falls into that window, else on the window's middle.
std::vector<Shot> shots(double duration, double share, double pace, std::optional<double> highlight);

// Cuts 1 to 12 clips into one MP4 film of `seconds` (12, 30 or 60) at `to`, which must be free:
// every clip gets seconds / count of the film, each picture fitted whole (upright) into 720 × 1280
// or 1280 × 720 at 30 frames per second, each clip's sound with its picture; no audio track when no
// clip has sound. Throws ClientError with the cut's sentences: refused input, a clip without video
// (also a file that is not media), an unreadable duration, "不能创建剪辑轨道。" when no film could be
// set up from the clips, "无法创建导出任务。" when the export cannot start (the folder of `to` takes
// no new file), "视频导出失败。" when it breaks off; CancellationError when cancelled. On failure
// nothing is left at `to`.
void exportFilm(const std::vector<std::filesystem::path>& clips, std::int64_t seconds, bool vertical,
                const std::filesystem::path& to, const std::vector<double>& highlights, double pace,
                const Cancellation& cancellation = {});

}  // namespace brivel::RoughCut
