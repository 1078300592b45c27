#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Studio/StudioLibrary.hpp"
#include "BrivelCore/Studio/StudioPlan.hpp"

namespace brivel::StudioDirector {

// The planner: one prompt in, one reply out. The interface layer answers it by asking the
// marketing agent; it may be called from any thread and throw.
using Planner = std::function<std::string(const std::string& prompt)>;

// Makes one film of `seconds` (12, 30 or 60) at `to` from at most 12 library sources (none of
// kind reference): samples each source (and the reference) for a highlight frame, gets a plan from
// `planner` or makes one locally, and cuts the sources (image sources as photo slides), or, without
// sources, the plan's first five caption cards as text slides. Returns the plan as given. Slides
// live in a working folder that is removed on every way out.
StudioPlan render(const std::string& brief, const std::vector<StudioAsset>& sources,
                  const std::optional<StudioAsset>& reference, const StudioLibrary& library, std::int64_t seconds,
                  bool vertical, const std::filesystem::path& to, const Planner& planner = nullptr,
                  const Cancellation& cancellation = {});

// The prompt for the planner (exposed for the tests): `referenceLabels` holds each reference
// frame's labels, `sourceLines` the sources' prompt lines.
std::string prompt(const std::string& brief, std::int64_t seconds, bool vertical,
                   const std::vector<std::vector<std::string>>& referenceLabels,
                   const std::vector<std::string>& sourceLines);

// The number of frames sampled from a video of `duration` seconds: one per started 3 seconds, 1 to 8.
int frameCount(double duration);

}  // namespace brivel::StudioDirector
