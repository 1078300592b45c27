#include "BrivelCore/Studio/StudioSlide.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/ImageSource.hpp"
#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::StudioSlide {

namespace {

using namespace std::chrono_literals;

constexpr int maximumPhotoPixels = 2048;
// The caption font; the system one where present, else the CJK face that Debian ships.
constexpr const char* captionFont = "PingFang SC, Noto Sans CJK SC";

using Surface = Held<cairo_surface_t, cairo_surface_destroy>;
using Context = Held<cairo_t, cairo_destroy>;

// A premultiplied cairo surface of the photo.
Surface surface(const Bitmap& bitmap) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) throw ClientError("无法创建画面。");
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < bitmap.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        const std::uint8_t* source = bitmap.rgba.data() + static_cast<std::size_t>(y) * bitmap.width * 4;
        for (int x = 0; x < bitmap.width; ++x, source += 4) {
            const std::uint32_t a = source[3];
            const auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiplied(source[0]) << 16) | (premultiplied(source[1]) << 8) | premultiplied(source[2]);
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

// Draws frames into one BGRA buffer of the frame size; coordinates of the layout are measured
// from the bottom-left corner, y upward, and turned into cairo's top-down ones here.
class Painter {
public:
    Painter(int width, int height, const std::optional<Bitmap>& photo, const std::string& text)
        : width_(width), height_(height), stride_(width * 4), pixels_(buffer(static_cast<std::size_t>(stride_) * height)) {
        target_.reset(cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, width, height, stride_));
        if (cairo_surface_status(target_.get()) != CAIRO_STATUS_SUCCESS) throw ClientError("无法创建画面。");
        context_.reset(cairo_create(target_.get()));
        if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) throw ClientError("无法创建画面。");
        if (photo) {
            photo_ = surface(*photo);
            photoWidth_ = photo->width;
            photoHeight_ = photo->height;
            return;
        }
        layout_.reset(pango_cairo_create_layout(context_.get()));
        Held<PangoFontDescription, pango_font_description_free> font(pango_font_description_from_string(captionFont));
        pango_font_description_set_weight(font.get(), PANGO_WEIGHT_SEMIBOLD);
        pango_font_description_set_absolute_size(font.get(), 51 * PANGO_SCALE);
        pango_layout_set_font_description(layout_.get(), font.get());
        pango_layout_set_width(layout_.get(), (width - 136) * PANGO_SCALE);
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
        const std::string caption = Text::characterPrefix(text, 60);
        pango_layout_set_text(layout_.get(), caption.data(), static_cast<int>(caption.size()));
    }

    const std::uint8_t* pixels() const { return pixels_.data(); }
    std::size_t size() const { return pixels_.size(); }

    void draw(std::int64_t index, std::int64_t count) {
        cairo_t* c = context_.get();
        const double p = static_cast<double>(index) / static_cast<double>(count);
        const double midX = width_ / 2.0;
        const double midY = height_ / 2.0;
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(c, 0.04, 0.09, 0.17);
        cairo_paint(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        if (photo_) {
            const double scale = (1 + 0.05 * p) * std::min(width_ / double(photoWidth_), height_ / double(photoHeight_));
            cairo_save(c);
            cairo_translate(c, midX - scale * photoWidth_ / 2, midY - scale * photoHeight_ / 2);
            cairo_scale(c, scale, scale);
            cairo_set_source_surface(c, photo_.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
            cairo_rectangle(c, 0, 0, photoWidth_, photoHeight_);
            cairo_fill(c);
            cairo_restore(c);
        } else {
            cairo_set_source_rgb(c, 0.24, 0.52, 1.0);
            rectangle(68, midY + 180, 100 + 80 * p, 8);
            cairo_fill(c);
            caption(68, midY - 260 + 20 * p, 400);
        }
        cairo_surface_flush(target_.get());
    }

private:
    // The frame's memory: the one buffer every frame is drawn into.
    static std::vector<std::uint8_t> buffer(std::size_t size) {
        try {
            return std::vector<std::uint8_t>(size);
        } catch (const std::bad_alloc&) {
            throw ClientError("视频缓冲区不足。");
        }
    }

    void rectangle(double x, double y, double w, double h) { cairo_rectangle(context_.get(), x, height_ - y - h, w, h); }

    // The caption's lines from the top of the box down; a line that would cross its bottom is not
    // drawn, nor any after it.
    void caption(double x, double bottom, double boxHeight) {
        cairo_t* c = context_.get();
        const double top = height_ - bottom - boxHeight;
        cairo_set_source_rgb(c, 1, 1, 1);
        PangoLayoutIter* lines = pango_layout_get_iter(layout_.get());
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(lines, nullptr, &logical);
            if ((logical.y + logical.height) / double(PANGO_SCALE) > boxHeight) break;
            const double baseline = pango_layout_iter_get_baseline(lines) / double(PANGO_SCALE);
            cairo_move_to(c, x + logical.x / double(PANGO_SCALE), top + baseline);
            pango_cairo_show_layout_line(c, pango_layout_iter_get_line_readonly(lines));
        } while (pango_layout_iter_next_line(lines));
        pango_layout_iter_free(lines);
    }

    int width_;
    int height_;
    int stride_;
    std::vector<std::uint8_t> pixels_;
    Surface target_;
    Context context_;
    Surface photo_;
    int photoWidth_ = 0;
    int photoHeight_ = 0;
    Held<PangoLayout, g_object_unref> layout_;
};

// The EXIF orientation from the file's head: every segment that can hold it comes before the
// picture data, within the first few hundred kilobytes.
int storedOrientation(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> head(256 << 10);
    stream.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, stream.gcount())));
    return ImageSource::orientation(head);
}

// The filters that turn a picture stored with an EXIF orientation upright (ffmpeg leaves the tag
// of a still picture unapplied).
std::string uprightFilters(int orientation) {
    switch (orientation) {
        case 2: return "hflip,";
        case 3: return "hflip,vflip,";
        case 4: return "vflip,";
        case 5: return "transpose=cclock_flip,";
        case 6: return "transpose=clock,";
        case 7: return "transpose=clock_flip,";
        case 8: return "transpose=cclock,";
        default: return "";
    }
}

}  // namespace

std::int64_t frameCount(double seconds) { return std::max<std::int64_t>(2, std::llround(seconds * 24)); }

Bitmap photo(const std::filesystem::path& file, const Cancellation& cancellation) {
    const ClientError unreadable("无法读取图片：" + file.filename().string());
    MediaTool::Probe probe;
    try {
        probe = MediaTool::probe(file, false, cancellation);
    } catch (const MediaError&) {
        throw unreadable;
    }
    if (!probe.hasVideo || probe.width <= 0 || probe.height <= 0) throw unreadable;
    // Upright size first: a quarter turn swaps the sides. A picture with an EXIF orientation is
    // turned by that alone, whatever the decoder makes of the tag.
    const int orientation = storedOrientation(file);
    const bool turned = orientation != 1 ? orientation >= 5 : std::abs(probe.rotation) % 180 == 90;
    int width = turned ? probe.height : probe.width;
    int height = turned ? probe.width : probe.height;
    const int longer = std::max(width, height);
    if (longer > maximumPhotoPixels) {
        width = std::max(1, static_cast<int>(std::lround(double(width) * maximumPhotoPixels / longer)));
        height = std::max(1, static_cast<int>(std::lround(double(height) * maximumPhotoPixels / longer)));
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::string pixels;
    try {
        std::vector<std::string> arguments;
        if (orientation != 1) arguments.push_back("-noautorotate");
        arguments.insert(arguments.end(),
                         {"-i", "file:" + file.string(), "-frames:v", "1", "-vf",
                          uprightFilters(orientation) + "scale=" + std::to_string(width) + ":" +
                              std::to_string(height) + ":flags=area",
                          "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
        pixels = MediaTool::run(arguments, 60s, cancellation, bytes);
    } catch (const MediaError&) {
        throw unreadable;
    }
    if (pixels.size() != bytes) throw unreadable;
    Bitmap bitmap{width, height, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
    return bitmap;
}

void frames(const std::optional<Bitmap>& picture, const std::string& text, double seconds, bool vertical,
            const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    Painter painter(vertical ? 720 : 1280, vertical ? 1280 : 720, picture, text);
    const std::int64_t count = frameCount(seconds);
    for (std::int64_t i = 0; i < count; ++i) {
        painter.draw(i, count);
        sink(painter.pixels(), painter.size());
    }
}

void write(const std::optional<std::filesystem::path>& photoFile, const std::string& text, double seconds,
           bool vertical, const std::filesystem::path& to, const Cancellation& cancellation) {
    std::optional<Bitmap> picture;
    if (photoFile) picture = photo(*photoFile, cancellation);
    const int width = vertical ? 720 : 1280;
    const int height = vertical ? 1280 : 720;

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    if (fcntl(writing.get(), F_SETFL, O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "fcntl");
    // A pipe as large as the system lets us keeps the encoder fed between our wake-ups; 64 KB, the
    // default, is a 56th of a frame. A refusal leaves the default, which only costs time.
    fcntl(writing.get(), F_SETPIPE_SZ, 1 << 20);

    // The clip's file is made here, never over another: a name that is taken or a folder that
    // takes no new file stops the call before the encoder starts, which then writes into it.
    const ClientError noStart("无法启动图片转视频编码器。");
    {
        const int made = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (made < 0) throw noStart;
        ::close(made);
    }
    std::error_code ignored;
    // Raw BGRA frames in, H.264 out with the encoder's own defaults.
    Process::Launch launch(MediaTool::ffmpeg,
                           {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                            std::to_string(width) + "x" + std::to_string(height), "-r", "24", "-i", "pipe:0", "-an",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4",
                            "file:" + to.string()});
    launch.input = Process::Input::descriptor(reading.get());
    launch.error = Process::Output::capture(64 << 10);
    std::optional<Process> started;
    try {
        started.emplace(std::move(launch));
    } catch (const std::system_error&) {
        std::filesystem::remove(to, ignored);
        throw noStart;
    }
    Process& encoder = *started;
    reading = FileDescriptor();
    // After a failure the encoder is stopped (by its destructor) and its half-written file removed.
    bool waited = false;
    bool taken = false;  // whether the encoder has read any of the frames
    const auto fail = [&](const std::exception_ptr& error) {
        writing = FileDescriptor();
        if (!waited) {
            encoder.signalGroup(SIGKILL);
            encoder.wait(Process::Clock::now() + 10s);
        }
        std::filesystem::remove(to, ignored);  // the file this call made
        std::rethrow_exception(error);
    };
    // Frames are lent to the pipe rather than copied into it, from two buffers in turn: a frame
    // larger than the pipe has been read whole once the next one is all in the pipe, so its
    // buffer is free again. Copying each frame into the pipe's own pages, allocated and freed per
    // page on both sides, cost the encoder's reading thread more than the encoding it waits on.
    const int pipeSize = fcntl(writing.get(), F_GETPIPE_SZ);
    const std::size_t frameSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const bool lend = pipeSize > 0 && static_cast<std::size_t>(pipeSize) < frameSize;
    std::vector<std::uint8_t> lent[2];
    std::size_t turn = 0;
    try {
        frames(picture, text, seconds, vertical, [&](const std::uint8_t* next, std::size_t left) {
            bool lending = lend && left == frameSize;
            if (lending) {
                std::vector<std::uint8_t>& buffer = lent[turn++ % 2];
                buffer.assign(next, next + left);
                next = buffer.data();
            }
            int waits = 0;
            while (left > 0) {
                ssize_t written;
                if (lending) {
                    iovec piece{const_cast<std::uint8_t*>(next), left};
                    written = ::vmsplice(writing.get(), &piece, 1, SPLICE_F_NONBLOCK);
                    // A pipe that takes no lent pages is written to instead.
                    if (written < 0 && (errno == EINVAL || errno == ENOSYS)) {
                        lending = false;
                        continue;
                    }
                } else {
                    written = ::write(writing.get(), next, left);
                }
                if (written > 0) {
                    taken = true;
                    next += written;
                    left -= static_cast<std::size_t>(written);
                    waits = 0;
                    continue;
                }
                // An encoder that ends before it took a frame never started.
                if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    if (errno != EPIPE) throw ClientError("写入视频失败。");
                    throw taken ? ClientError("图片编码中断。") : noStart;
                }
                // The encoder is busy: wait in steps of 10 ms, at most 1000 in a row.
                checkCancellation(cancellation);
                if (!encoder.running()) throw taken ? ClientError("图片编码中断。") : noStart;
                if (waits > 999) throw ClientError("图片编码中断。");
                pollfd ready{writing.get(), POLLOUT, 0};
                ::poll(&ready, 1, 10);
                if (!(ready.revents & POLLOUT)) ++waits;
            }
            encoder.running();  // keeps its messages flowing
        });
        writing = FileDescriptor();
        waited = true;
        const Process::Result result = encoder.wait(Process::Clock::now() + 120s, 10ms, cancellation);
        if (!result.succeeded()) throw ClientError("无法完成样片编码。");
    } catch (...) {
        fail(std::current_exception());
    }
}

}  // namespace brivel::StudioSlide
