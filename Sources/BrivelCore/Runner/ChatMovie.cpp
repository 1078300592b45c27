/*
 * Opens a local video, or an attachment's bytes written to a private folder, and takes one still
 * frame as its cover. Both constructors check the extension and settle `url_`, so `asset` and
 * `cover` work on a path alone, wherever it came from. `cover` opens the asset anew on each call,
 * so the file has to stay in place between calls.
 */
#include "BrivelCore/Runner/ChatMovie.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"

namespace brivel {

namespace {

constexpr double timeScale = 600;
constexpr double tolerance = 90 / timeScale;  // 0.15 s

// The comparison is exact, so callers pass the extension already in lower case.
bool videoExtension(std::string_view extension) {
    return std::ranges::find(ChatMovie::extensions, extension) != ChatMovie::extensions.end();
}

// Writes a new file; an existing one is never overwritten.
void writeNew(const std::filesystem::path& file, const Data& bytes) {
    FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    const auto failure = [&](int code) {
        throw std::filesystem::filesystem_error("cannot write the video", file, std::error_code(code, std::generic_category()));
    };
    if (!descriptor) failure(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            failure(errno);
        }
        // A write may take fewer bytes than asked; the next round goes on from there.
        written += static_cast<std::size_t>(count);
    }
    // Closing is checked too, since some file systems report a failed write only here.
    if (descriptor.close() != 0) failure(errno);
}

}  // namespace

ChatMovie::ChatMovie(const std::filesystem::path& file) : url_(file) {
    if (file.empty() || !videoExtension(lowercasedPathExtension(file.filename().string()))) {
        throw ClientError("找不到本地视频。");
    }
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A missing file gets the same message as a folder does below; other errors, such as denied
    // access, keep their system cause.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("cannot read the video's attributes", file, error);
    }
    if (!std::filesystem::is_regular_file(status)) throw ClientError("找不到本地视频。");
}

ChatMovie::ChatMovie(const ChatFile& attachment) {
    const std::string extension = lowercasedPathExtension(attachment.ref.name);
    if (!videoExtension(extension) || attachment.ref.motion != ChatAttachment::Motion::video) {
        throw ClientError("附件不是视频。");
    }
    folder_.emplace("Brivel-video-");
    url_ = folder_->path() / ("clip." + extension);
    writeNew(url_, attachment.bytes);  // on failure the folder goes with the unfinished movie
}

std::optional<std::filesystem::path> ChatMovie::temporary() const {
    if (!folder_) return std::nullopt;
    return folder_->path();
}

MediaAsset ChatMovie::asset() const { return MediaAsset::movie(url_); }

ChatMovie::Cover ChatMovie::cover(int maxPixels, const Cancellation& cancellation) const {
    MediaAsset movie = asset();
    const double seconds = movie.duration();
    if (!std::isfinite(seconds) || seconds <= 0 || !movie.playable() || movie.videoTracks() == 0) {
        throw ClientError("没有可播放的视频轨。");
    }
    // A 4 s clip is asked for 0.4 s, one of 10 s or more for 1 s. Rounding to 1/600 s turns 0.2345
    // s (140.7 units) into 141/600 = 0.235 s.
    const double requested = std::round(std::min(seconds * 0.1, 1.0) * timeScale) / timeScale;
    try {
        return {movie.frame(requested, tolerance, tolerance, maxPixels), seconds};
    } catch (const MediaError&) {
        // The frame near the start may be damaged: fall back to the first frame there is.
        checkCancellation(cancellation);
    }
    // The endless tolerance lets a much later frame stand in; a second failure reaches the caller.
    return {movie.frame(0, tolerance, std::numeric_limits<double>::infinity(), maxPixels), seconds};
}

}  // namespace brivel
