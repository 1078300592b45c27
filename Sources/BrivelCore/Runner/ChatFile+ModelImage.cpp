/*
 * Gives the model a still picture of an attachment: a PNG of a GIF's first frame or of a video's
 * cover, the stored bytes for a plain image, and nothing for other files. `forRun` merely wraps
 * that work in a callback, so no frame is decoded until the callback is called.
 */
#include "BrivelCore/Workspace/ChatFile.hpp"

#include "BrivelCore/Runner/ChatMovie.hpp"
#include "BrivelCore/Foundation/MediaAsset.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"

#include <limits>
#include <memory>

namespace brivel {

namespace {

constexpr int modelSide = 1'280;

Data png(const Bitmap& bitmap) {
    try {
        return bitmap.png();
    } catch (const std::runtime_error&) {
        throw ClientError("无法生成预览图。");
    }
}

}  // namespace

std::optional<Data> ChatFile::modelImage(const Cancellation& cancellation) const {
    if (ref.motion == ChatAttachment::Motion::gif) {
        Bitmap frame;
        try {
            MediaAsset gif = MediaAsset::gif(bytes);
            frame = gif.frame(0, 0, std::numeric_limits<double>::infinity(), modelSide);
        } catch (const MediaError&) {
            throw ClientError("无法读取 GIF 首帧。");
        }
        return png(frame);
    }
    if (ref.motion == ChatAttachment::Motion::video) {
        const ChatMovie movie(*this);
        return png(movie.cover(modelSide, cancellation).image);
    }
    if (ref.image) return bytes;
    return std::nullopt;
}

RunFile ChatFile::forRun() const {
    if (ref.motion != ChatAttachment::Motion::gif && ref.motion != ChatAttachment::Motion::video && !ref.image) {
        return RunFile{ref, bytes, {}};
    }
    // The callback shares ownership of a copy of the attachment, so it can still be called after
    // this object is gone.
    const auto file = std::make_shared<const ChatFile>(*this);
    return RunFile{ref, bytes, [file](const Cancellation& cancellation) { return file->modelImage(cancellation); }};
}

}  // namespace brivel
