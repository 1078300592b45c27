// Replays recorded 1920 × 1080 Hextile, zlib and Tight server streams through an in-memory reader
// and prints frames per second for each. Last line: the zlib stream's decode time over the time of
// zlib's inflate alone on the same payloads (at most 1.5 is the goal).

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "Support/Random.hpp"

using namespace brivel;
using Clock = std::chrono::steady_clock;

namespace {

// picture writes without bounds checks, which caps the frame count: the window starts at 200, is
// 960 wide and moves 24 pixels per frame, so at frame number 32 its right edge would reach 1928.
constexpr int width = 1920, height = 1080, frames = 12;

// A desktop-like picture: a flat background with a banded task bar, and a window of text-like
// noise that moves with the frame number.
std::vector<std::uint32_t> picture(int frame) {
    std::vector<std::uint32_t> p(std::size_t(width) * height, 0x2d4b6e);
    bench::Random random;
    for (int y = height - 40; y < height; ++y)
        for (int x = 0; x < width; ++x) p[std::size_t(y) * width + x] = 0x202020 + ((x / 120) % 2) * 0x101010;
    const int left = 200 + frame * 24, top = 120 + frame * 8;
    for (int y = top; y < top + 640; ++y)
        for (int x = left; x < left + 960; ++x) {
            // The short circuit draws a random number only in text rows. Rows are counted from the
            // top of the screen, so the blank ones (y % 18 from 12 to 17) stay put while the
            // window moves.
            const bool ink = (y % 18) < 12 && random.below(4) == 0;
            p[std::size_t(y) * width + x] = ink ? 0x101010 : 0xf4f4f4;
        }
    return p;
}

// The server's side of an RFB session, appended in the order the client reads it. Protocol fields
// go out high byte first, pixels low byte first.
struct Recording {
    Data bytes;
    std::vector<Data> zlibPayloads;  // for the inflate-alone peer
    void put(std::initializer_list<int> values) {
        for (int v : values) bytes.push_back(std::uint8_t(v));
    }
    void put(const Data& d) { bytes.insert(bytes.end(), d.begin(), d.end()); }
    void u16(std::uint32_t v) { put({int(v >> 8 & 255), int(v & 255)}); }
    void u32(std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
    // 0x2d4b6e becomes 6e 4b 2d 00. On a little-endian machine this is also the picture's layout
    // in memory, which zlibRecording compresses as it stands.
    void pixel(std::uint32_t v) { put({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), 0}); }
    void rectangle(int x, int y, int w, int h, std::int32_t encoding) {
        u16(x), u16(y), u16(w), u16(h), u32(std::uint32_t(encoding));
    }
    // Everything the server says before the first frame: version, one security type, a 16-byte
    // challenge, result 0 for success, then screen size, pixel format and name. The length 4 must
    // match the letters after it, or the next message would be read from the wrong byte.
    void opening() {
        const char* greeting = "RFB 003.008\n";
        bytes.insert(bytes.end(), greeting, greeting + 12);
        put({1, 2});
        put(Data(16, 7));
        u32(0), u16(width), u16(height);
        put(Data(16, 0));
        u32(4);
        put({'d', 'e', 's', 'k'});
    }
};

// One deflate stream serves a whole recording. Later payloads may refer back to earlier ones, so a
// single inflate stream has to take them in order.
struct Deflater {
    z_stream z{};
    Deflater() { deflateInit(&z, 1); }
    ~Deflater() { deflateEnd(&z); }
    Data compress(const std::uint8_t* data, std::size_t size) {
        Data out(deflateBound(&z, uLong(size)) + 64);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = uInt(size);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // The sync flush brings out all pending output up to a byte boundary without ending the
        // stream, so each payload decodes fully before the next arrives.
        deflate(&z, Z_SYNC_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    }
};

Recording zlibRecording() {
    Recording r;
    r.opening();
    Deflater deflater;
    for (int f = 0; f < frames; ++f) {
        auto p = picture(f);
        Data payload = deflater.compress(reinterpret_cast<const std::uint8_t*>(p.data()), p.size() * 4);
        r.put({0, 0}), r.u16(1), r.rectangle(0, 0, width, height, 6), r.u32(std::uint32_t(payload.size()));
        r.put(payload);
        r.zlibPayloads.push_back(std::move(payload));
    }
    return r;
}

Recording hextileRecording() {
    Recording r;
    r.opening();
    for (int f = 0; f < frames; ++f) {
        auto p = picture(f);
        r.put({0, 0}), r.u16(1), r.rectangle(0, 0, width, height, 5);
        for (int ty = 0; ty < height; ty += 16)
            for (int tx = 0; tx < width; tx += 16) {
                // 1080 is 67 × 16 + 8, so the bottom row's tiles are only 8 high.
                const int tw = std::min(16, width - tx), th = std::min(16, height - ty);
                const std::uint32_t background = p[std::size_t(ty) * width + tx];
                std::vector<std::pair<int, int>> others;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        if (p[std::size_t(ty + y) * width + tx + x] != background) others.push_back({x, y});
                // A full raw tile takes 1 + 256 × 4 = 1,025 bytes; coloured subrectangles take 6
                // bytes each, so 40 of them make a tile of 246. The limit also keeps the count
                // within its single byte.
                if (others.size() > 40) {
                    r.put({1});
                    for (int y = 0; y < th; ++y)
                        for (int x = 0; x < tw; ++x) r.pixel(p[std::size_t(ty + y) * width + tx + x]);
                } else if (others.empty()) {
                    r.put({2}), r.pixel(background);
                } else {
                    r.put({2 | 8 | 16}), r.pixel(background), r.put({int(others.size())});
                    // Each differing pixel is its own subrectangle: colour, position (x 3, y 5
                    // gives 0x35) and size, which is stored less one, hence 0.
                    for (auto [x, y] : others) r.pixel(p[std::size_t(ty + y) * width + tx + x]), r.put({x << 4 | y, 0});
                }
            }
    }
    return r;
}

Recording tightRecording() {
    Recording r;
    r.opening();
    Deflater deflater;
    constexpr int band = 32;
    for (int f = 0; f < frames; ++f) {
        auto p = picture(f);
        // Rounded up: (1080 + 31) / 32 = 34 bands, the last one 24 rows high.
        const int bands = (height + band - 1) / band;
        r.put({0, 0}), r.u16(bands);
        for (int y = 0; y < height; y += band) {
            const int h = std::min(band, height - y);
            r.rectangle(0, y, width, h, 7);
            const std::uint32_t first = p[std::size_t(y) * width];
            // A band of one colour goes out as a fill, without compressed data. In frame 0 the
            // first three bands are fills; the fourth, rows 96 to 127, meets the window at row
            // 120.
            if (std::all_of(p.begin() + std::ptrdiff_t(y) * width, p.begin() + std::ptrdiff_t(y + h) * width,
                            [&](std::uint32_t v) { return v == first; })) {
                r.put({0x80, int(first >> 16 & 255), int(first >> 8 & 255), int(first & 255)});
                continue;
            }
            Data rgb;
            for (int k = 0; k < width * h; ++k) {
                const std::uint32_t v = p[std::size_t(y) * width + k];
                rgb.insert(rgb.end(), {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
            }
            Data packed = deflater.compress(rgb.data(), rgb.size());
            r.put({0x00});
            const std::size_t n = packed.size();
            // The length goes out in 7-bit groups, lowest first, with the high bit set when
            // another byte follows: 100,000 becomes a0 8d 06. Three bytes hold lengths below
            // 4,194,304; a band has at most 184,320 bytes before compression.
            r.put({int(n & 127) | 128, int(n >> 7 & 127) | 128, int(n >> 14)});
            r.put(packed);
        }
    }
    return r;
}

// Seconds to decode every frame of a recording, handed out in 64 KiB chunks as a pipe would.
double replay(const Recording& recording, bool compact) {
    std::size_t at = 0;
    // Reads advance the cursor and give an empty chunk once the recording is used up. What the
    // client sends is dropped, so the recorded answers don't depend on it.
    DesktopStream stream(
        [&] {
            const std::size_t n = std::min<std::size_t>(65536, recording.bytes.size() - at);
            Data chunk(recording.bytes.begin() + std::ptrdiff_t(at), recording.bytes.begin() + std::ptrdiff_t(at + n));
            at += n;
            return chunk;
        },
        [](std::span<const std::uint8_t>) {});
    const auto start = Clock::now();
    stream.start("password", compact, false, false);
    for (int f = 0; f < frames; ++f) stream.nextFrame();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double inflateAlone(const std::vector<Data>& payloads) {
    Data out(std::size_t(width) * height * 4 + 1);
    const auto start = Clock::now();
    z_stream z{};
    inflateInit(&z);
    // Every payload overwrites the same buffer, which leaves the cost of inflate without any work
    // on pixels.
    for (const Data& payload : payloads) {
        z.next_in = const_cast<Bytef*>(payload.data());
        z.avail_in = uInt(payload.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        inflate(&z, Z_SYNC_FLUSH);
    }
    inflateEnd(&z);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of five runs, since other load on the machine can only add time.
double best(const std::function<double()>& run) {
    double fastest = 1e9;
    for (int k = 0; k < 5; ++k) fastest = std::min(fastest, run());
    return fastest;
}

}  // namespace

int main() {
    const Recording hextile = hextileRecording(), zlib = zlibRecording(), tight = tightRecording();
    const double hextileTime = best([&] { return replay(hextile, false); });
    const double zlibTime = best([&] { return replay(zlib, false); });
    const double tightTime = best([&] { return replay(tight, true); });
    const double inflateTime = best([&] { return inflateAlone(zlib.zlibPayloads); });
    std::printf("stream bytes: hextile %zu, zlib %zu, tight %zu\n", hextile.bytes.size(), zlib.bytes.size(), tight.bytes.size());
    std::printf("hextile %.1f frames/s\n", frames / hextileTime);
    std::printf("zlib %.1f frames/s\n", frames / zlibTime);
    std::printf("tight %.1f frames/s\n", frames / tightTime);
    std::printf("inflate alone %.1f frames/s\n", frames / inflateTime);
    std::printf("ratio %.3f\n", zlibTime / inflateTime);
    return 0;
}
