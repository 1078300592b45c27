#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Bitmap.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/MediaAsset.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {

struct ChatFile;

// A video being read for its cover frame: a file the user owns, or an attachment's bytes placed in
// a private folder that lives as long as the movie.
class ChatMovie {
public:
    static constexpr std::array<std::string_view, 3> extensions = {"mp4", "mov", "m4v"};

    struct Cover {
        Bitmap image;
        double seconds = 0;  // the whole video's duration
    };

    // Throws ClientError "找不到本地视频。" for a path without a video extension or that is no
    // regular file.
    explicit ChatMovie(const std::filesystem::path& file);
    // Copies the attachment into "<temporary folder>/Brivel-video-<UUID>/clip.<ext>". Throws
    // ClientError "附件不是视频。" unless the attachment is a video with a video name.
    explicit ChatMovie(const ChatFile& attachment);

    const std::filesystem::path& url() const { return url_; }
    // The movie's own folder; none over a user's file.
    std::optional<std::filesystem::path> temporary() const;

    // The video opened with references to other files and places refused.
    MediaAsset asset() const;

    // A frame near a tenth of the duration (at most 1 s in), fitted into `maxPixels` square, or
    // the first frame when that one cannot be had. Throws ClientError "没有可播放的视频轨。" for a
    // video without duration, playable tracks or a video track; media failures pass on.
    Cover cover(int maxPixels, const Cancellation& cancellation = {}) const;

private:
    std::filesystem::path url_;
    std::optional<TemporaryFolder> folder_;
};

}  // namespace brivel
