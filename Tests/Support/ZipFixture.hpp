#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel::testing {

// A zip archive written from scratch, each entry deflated: enough for a reader of one member,
// and small however large and repetitive the members are (the shape of a zip bomb).
inline Data zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string archive, directory;
    const auto little = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    for (const auto& entry : entries) {
        // Named, not bound: a lambda below uses them, and not every compiler captures a binding.
        const auto& name = entry.first;
        const auto& content = entry.second;
        z_stream stream{};
        if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
        std::string packed(deflateBound(&stream, content.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        packed.resize(stream.total_out);
        deflateEnd(&stream);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const auto header = [&](std::string& out, bool central) {
            little(out, central ? 0x02014B50 : 0x04034B50, 4);
            if (central) little(out, 20, 2);  // made by
            little(out, 20, 2);               // needed
            little(out, 0, 2);                // flags
            little(out, 8, 2);                // deflated
            little(out, 0, 4);                // time and date
            little(out, crc, 4);
            little(out, static_cast<std::uint32_t>(packed.size()), 4);
            little(out, static_cast<std::uint32_t>(content.size()), 4);
            little(out, static_cast<std::uint32_t>(name.size()), 2);
            little(out, 0, 2);  // extra
            if (central) {
                little(out, 0, 2);  // comment
                little(out, 0, 2);  // disk
                little(out, 0, 2);  // internal attributes
                little(out, 0, 4);  // external attributes
                little(out, offset, 4);
            }
            out += name;
        };
        header(archive, false);
        archive += packed;
        header(directory, true);
    }
    const auto start = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    little(archive, 0x06054B50, 4);
    little(archive, 0, 4);
    little(archive, static_cast<std::uint32_t>(entries.size()), 2);
    little(archive, static_cast<std::uint32_t>(entries.size()), 2);
    little(archive, static_cast<std::uint32_t>(directory.size()), 4);
    little(archive, start, 4);
    little(archive, 0, 2);
    return Data(archive.begin(), archive.end());
}

}  // namespace brivel::testing
