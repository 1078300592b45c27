/*
 * Opens a QuickTime/MP4 movie from disk or a GIF from memory with FFmpeg and turns one moment of
 * it into an upright RGBA bitmap. Both ways of opening fill a State, which owns the demuxer and,
 * for memory input, the position its callbacks read from. A frame request builds its own decoder,
 * seeks the shared demuxer, feeds packets until a decoded picture falls in the time window, then
 * scales and turns it. The demuxer's position carries over from one request to the next, so State
 * records whether it has moved.
 */
#include "BrivelCore/Foundation/MediaAsset.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace brivel {

namespace {

[[noreturn]] void fail(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw MediaError(what + ": " + text);
}

// The log level belongs to the whole process, so it is set once, before the first file is opened.
void silenceLibraries() {
    static std::once_flag once;
    // Damaged input makes the libraries log; failures reach the caller as MediaError instead.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The view does not own the bytes; `at` stays between 0 and their count, which both callbacks
// below rely on.
struct Memory {
    std::span<const std::uint8_t> data;
    std::int64_t at = 0;
};

int readMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto* memory = static_cast<Memory*>(opaque);
    const auto left = static_cast<std::int64_t>(memory->data.size()) - memory->at;
    // The end must be told as AVERROR_EOF; FFmpeg does not take a count of 0 from a read callback
    // as the end.
    if (left <= 0) return AVERROR_EOF;
    const int count = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, memory->data.data() + memory->at, static_cast<std::size_t>(count));
    memory->at += count;
    return count;
}

std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence) {
    auto* memory = static_cast<Memory*>(opaque);
    const auto size = static_cast<std::int64_t>(memory->data.size());
    // FFmpeg asks for the total size through the seek callback; the position must not move then.
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target = 0;
    // AVSEEK_FORCE is a flag added to the origin, so it is masked off before the comparison. With
    // 100 bytes, SEEK_END and -8 lead to 92.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = memory->at + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
    }
    // Standing exactly at the end is allowed and the next read reports the end. A refused seek
    // leaves the position as it was.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    memory->at = target;
    return target;
}

// Quarter turns clockwise that bring the stored picture upright.
int quarterTurns(const AVStream* stream) {
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // A display matrix is nine 32-bit values; with none, or a shorter one, the picture is taken as
    // upright.
    if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
    // FFmpeg gives the angle counterclockwise, hence the sign change. It is NaN for a matrix that
    // cannot be inverted.
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 0;
    const long turns = std::lround(angle / 90.0);
    // The remainder of a negative number is negative in C++, so it is shifted into 0 to 3: a
    // reported 90 becomes -90, then -1 turn, then 3.
    return static_cast<int>(((turns % 4) + 4) % 4);
}

// Copies pixel by pixel to the turned place; `turns` must be 0 to 3, as quarterTurns gives it.
// With one turn a 4x2 picture becomes 2x4, and its top left pixel (0, 0) lands at (1, 0), the top
// right.
Bitmap turned(const Bitmap& source, int turns) {
    if (turns == 0) return source;
    Bitmap result;
    const bool sideways = turns % 2 == 1;
    result.width = sideways ? source.height : source.width;
    result.height = sideways ? source.width : source.height;
    result.rgba.resize(source.rgba.size());
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            int tx = x, ty = y;
            if (turns == 1) tx = source.height - 1 - y, ty = x;
            else if (turns == 2) tx = source.width - 1 - x, ty = source.height - 1 - y;
            else tx = y, ty = source.width - 1 - x;
            std::memcpy(&result.rgba[(static_cast<std::size_t>(ty) * result.width + tx) * 4],
                        &source.rgba[(static_cast<std::size_t>(y) * source.width + x) * 4], 4);
        }
    }
    return result;
}

}  // namespace

struct MediaAsset::State {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;  // memory input only
    // On the heap by itself because the I/O context keeps its address, which must stay the same
    // when the asset is moved.
    std::unique_ptr<Memory> memory;
    bool read = false;  // packets have been read since opening

    // The demuxer is closed first, since it may still use the I/O context, and custom I/O is left
    // for us to free. The buffer is taken from `io` because FFmpeg may have replaced the one
    // handed over at creation. `memory` goes last, as a member. Either pointer may be null after a
    // failed open.
    ~State() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

MediaAsset::MediaAsset(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaAsset::~MediaAsset() = default;
MediaAsset::MediaAsset(MediaAsset&&) noexcept = default;
MediaAsset& MediaAsset::operator=(MediaAsset&&) noexcept = default;

MediaAsset MediaAsset::movie(const std::filesystem::path& file) {
    silenceLibraries();
    auto state = std::make_unique<State>();
    AVDictionary* options = nullptr;
    // These options hold the reader to local files and to the MP4 family, and keep it from
    // following references to media stored elsewhere.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    const int opened = avformat_open_input(&state->format, file.c_str(), av_find_input_format("mov"), &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free(&options);
    if (opened < 0) fail("cannot open the video " + file.string(), opened);
    if (const int found = avformat_find_stream_info(state->format, nullptr); found < 0) {
        fail("cannot read the tracks of " + file.string(), found);
    }
    // Finding the stream details may have consumed packets, so even a first frame at 0 s needs a
    // seek back.
    state->read = true;
    return MediaAsset(std::move(state));
}

MediaAsset MediaAsset::gif(std::span<const std::uint8_t> data) {
    silenceLibraries();
    constexpr int bufferSize = 65'536;
    auto state = std::make_unique<State>();
    state->memory = std::make_unique<Memory>(Memory{data});
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) throw std::bad_alloc();
    state->io = avio_alloc_context(buffer, bufferSize, 0, state->memory.get(), readMemory, nullptr, seekMemory);
    if (!state->io) {
        // Until the I/O context exists nothing else owns the buffer; afterwards State frees it.
        av_free(buffer);
        throw std::bad_alloc();
    }
    state->format = avformat_alloc_context();
    if (!state->format) throw std::bad_alloc();
    state->format->pb = state->io;
    // Tells FFmpeg that `pb` belongs to the caller, so closing the demuxer does not close it too.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int opened = avformat_open_input(&state->format, nullptr, av_find_input_format("gif"), nullptr);
        opened < 0) {
        fail("cannot open the GIF", opened);
    }
    return MediaAsset(std::move(state));
}

double MediaAsset::duration() const {
    const std::int64_t duration = state_->format->duration;
    if (duration == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
    // The container's duration counts in microseconds: 2500000 gives 2.5.
    return static_cast<double>(duration) / AV_TIME_BASE;
}

bool MediaAsset::playable() const {
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        const AVCodecParameters* codec = state_->format->streams[i]->codecpar;
        if ((codec->codec_type == AVMEDIA_TYPE_VIDEO || codec->codec_type == AVMEDIA_TYPE_AUDIO) &&
            avcodec_find_decoder(codec->codec_id)) {
            return true;
        }
    }
    return false;
}

std::size_t MediaAsset::videoTracks() const {
    std::size_t count = 0;
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        const AVStream* stream = state_->format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            ++count;
        }
    }
    return count;
}

// Returns the first decoded picture inside the window, not the one nearest to `seconds`. The
// decoder lives for this call alone, so no pictures from an earlier request remain in it; the
// demuxer does not, which is why the position is set anew below.
Bitmap MediaAsset::frame(double seconds, double before, double after, int maxPixels) {
    AVFormatContext* format = state_->format;
    int index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) throw MediaError("no video track");
    AVStream* stream = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) throw MediaError("no decoder for the video track");

    const auto context = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!context) throw std::bad_alloc();
    if (const int copied = avcodec_parameters_to_context(context.get(), stream->codecpar); copied < 0) {
        fail("cannot set up the decoder", copied);
    }
    if (const int opened = avcodec_open2(context.get(), decoder, nullptr); opened < 0) {
        fail("cannot open the decoder", opened);
    }

    const double base = av_q2d(stream->time_base);
    // Track times count from the track's own start, which need not be 0.
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A freshly opened GIF asked for time 0 is already at its beginning and is read without a
    // seek.
    if (state_->read || seconds > 0) {
        // Seconds become ticks of the track: with a time base of 1/512 and a start of 100, 2.0 s
        // is tick 1124. Seeking backward lands at or before it, usually on a key frame, from which
        // decoding can begin.
        const auto target = start + static_cast<std::int64_t>(std::floor(seconds / base));
        // A failed seek leaves the reader where it was; the time window below still decides.
        if (av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(format, index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
    }
    state_->read = true;

    const auto packet = std::unique_ptr<AVPacket, void (*)(AVPacket*)>(av_packet_alloc(),
                                                                        [](AVPacket* p) { av_packet_free(&p); });
    const auto decoded = std::unique_ptr<AVFrame, void (*)(AVFrame*)>(av_frame_alloc(),
                                                                       [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !decoded) throw std::bad_alloc();

    // 1: a frame in the window, -1: past the window, 0: none yet.
    const auto take = [&]() -> int {
        // Takes pictures until the decoder has none ready, dropping those before the window. One
        // packet may yield none or several, and pictures come out in display order, so the first
        // one past the window ends the search.
        while (avcodec_receive_frame(context.get(), decoded.get()) == 0) {
            const std::int64_t pts = decoded->best_effort_timestamp;
            // A picture without a timestamp counts as being at `seconds`, so it is accepted for
            // any window that is not negative.
            const double time = pts == AV_NOPTS_VALUE ? seconds : static_cast<double>(pts - start) * base;
            if (time < seconds - before) {
                av_frame_unref(decoded.get());
                continue;
            }
            return time <= seconds + after ? 1 : -1;
        }
        return 0;
    };
    int outcome = 0;
    bool ended = false;
    while (outcome == 0 && !ended) {
        const int got = av_read_frame(format, packet.get());
        if (got < 0) {
            ended = true;
            // A null packet starts draining: decoders that reorder pictures keep some back, and
            // the last ones of the file would otherwise be missed. take() below still runs once
            // after this.
            avcodec_send_packet(context.get(), nullptr);  // drain what the decoder holds
        } else {
            if (packet->stream_index == index) {
                // A damaged packet is passed over; the window decides whether any frame came.
                avcodec_send_packet(context.get(), packet.get());
            }
            // The packet's data must be released before the next read reuses it, also for packets
            // of other tracks.
            av_packet_unref(packet.get());
        }
        outcome = take();
    }
    if (outcome != 1) throw MediaError("no frame could be decoded near " + std::to_string(seconds) + " s");
    if (decoded->width <= 0 || decoded->height <= 0) throw MediaError("the decoded frame is empty");

    // The smallest of the three factors wins: 1920x1080 with `maxPixels` 480 gives 0.25 and so
    // 480x270. The 1.0 prevents enlarging.
    const double scale = std::min({1.0, double(maxPixels) / decoded->width, double(maxPixels) / decoded->height});
    Bitmap bitmap;
    // A very flat or narrow picture could round to 0 pixels on one side, so each side keeps at
    // least 1.
    bitmap.width = std::max(1, static_cast<int>(std::lround(decoded->width * scale)));
    bitmap.height = std::max(1, static_cast<int>(std::lround(decoded->height * scale)));
    const auto scaler = std::unique_ptr<SwsContext, void (*)(SwsContext*)>(
        sws_getContext(decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format), bitmap.width,
                       bitmap.height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr),
        sws_freeContext);
    if (!scaler) throw MediaError("cannot convert the frame's pixel format");
    bitmap.rgba.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    std::uint8_t* planes[1] = {bitmap.rgba.data()};
    // Rows are packed with no padding, four bytes a pixel, which is the layout turned() computes
    // its offsets from.
    const int strides[1] = {bitmap.width * 4};
    if (sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides) <= 0) {
        throw MediaError("cannot convert the frame");
    }
    // Turning after scaling moves fewer pixels, and as the limit is a square, swapped sides still
    // fit it.
    return turned(bitmap, quarterTurns(stream));
}

}  // namespace brivel
