#pragma once

// A scripted remote frame buffer server: the bytes it will send, handed out in chunks of a chosen
// size, and the bytes the client sent to it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::testing {

// The work fails with exactly this sentence.
inline void expectSentence(const std::function<void()>& work, const std::string& sentence) {
    try {
        work();
        ADD_FAILURE() << "no failure, expected " << sentence;
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), sentence);
    }
}


struct DesktopServerScript {
    Data script;
    std::size_t at = 0;
    std::size_t chunk = 7;  // odd, so messages straddle chunks
    Data sent;

    DesktopServerScript& bytes(std::initializer_list<int> values) {
        for (int v : values) script.push_back(std::uint8_t(v));
        return *this;
    }
    DesktopServerScript& bytes(const Data& values) {
        script.insert(script.end(), values.begin(), values.end());
        return *this;
    }
    DesktopServerScript& text(std::string_view value) {
        script.insert(script.end(), value.begin(), value.end());
        return *this;
    }
    DesktopServerScript& u16(std::uint32_t v) { return bytes({int(v >> 8 & 255), int(v & 255)}); }
    DesktopServerScript& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    DesktopServerScript& pixel(std::uint32_t v) {
        return bytes({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24 & 255)});
    }

    // A version 3.8 opening up to the server initialisation, with the given size and name.
    DesktopServerScript& opening(int width, int height, std::string_view name = "desk") {
        text("RFB 003.008\n").bytes({1, 2});
        for (int k = 0; k < 16; ++k) script.push_back(std::uint8_t(k));
        u32(0).u16(width).u16(height);
        for (int k = 0; k < 16; ++k) script.push_back(0);
        return u32(std::uint32_t(name.size())).text(name);
    }
    DesktopServerScript& update(int rectangles) { return bytes({0, 0}).u16(rectangles); }
    DesktopServerScript& rectangle(int x, int y, int w, int h, std::int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).u32(std::uint32_t(encoding));
    }

    DesktopStream::Receive receiver() {
        return [this] {
            const std::size_t n = std::min(chunk, script.size() - at);
            Data out(script.begin() + std::ptrdiff_t(at), script.begin() + std::ptrdiff_t(at + n));
            at += n;
            return out;
        };
    }
    DesktopStream::Send sender() {
        return [this](std::span<const std::uint8_t> b) { sent.insert(sent.end(), b.begin(), b.end()); };
    }
    DesktopStream stream() { return DesktopStream(receiver(), sender()); }
};

// One zlib stream that the test server keeps across rectangles, flushed after each.
struct ServerDeflater {
    z_stream z{};
    ServerDeflater() { deflateInit(&z, 6); }
    ~ServerDeflater() { deflateEnd(&z); }
    Data compress(const Data& input, int flush = Z_SYNC_FLUSH) {
        Data out(input.size() + 1024);
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = uInt(input.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    }
};

}  // namespace brivel::testing
