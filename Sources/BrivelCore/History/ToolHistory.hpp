#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace brivel {

// The reader of the outside agent tools' own session logs.
class ToolHistory {
public:
    // ---- Line scanner (ToolHistory+Lines.cpp): static, no lock, no cache, any thread. ----

    // A log line is read only when it holds one of `wanted` and none of `unwanted`, matched on
    // raw bytes, case-sensitively, before any JSON parsing.
    static constexpr std::array<std::string_view, 3> wanted{
        R"("role":"user")", R"("role":"assistant")", R"("queued_command")"};
    static constexpr std::array<std::string_view, 2> unwanted{
        R"("type":"tool_result")", R"("type":"api-request-blob")"};

    // Hands every passing line of `file` to `each` with the byte offset of its first byte, in
    // file order. A plain file is mapped into memory and given to the in-memory scanner below
    // from the largest of 0, `from` - 1 and (with a tail bound) its size - `tail`: so a scan
    // from m starts with the line that begins at m, or with the next one when m is inside a
    // line. A file whose extension is "zst" is decoded as a stream and cut into lines as the
    // pieces come; its lines have no offset, and `from` and `tail` do not apply. The line bytes
    // are valid only during the call. Returns false when the file cannot be read (nothing handed
    // over) or a compressed file fails to decode (the lines decoded before the failure have
    // been handed over).
    static bool lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                      const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each);

    // The in-memory scanner behind it: when `from` is 1 or more, everything up to and including
    // the first line feed at or after `from` is skipped (no such line feed: no lines); the rest
    // is cut at line feeds, the bytes after the last one forming a last line. Each passing line
    // goes to `each` with its position in `buffer`, valid only during the call.
    static void lines(std::string_view buffer, std::int64_t from,
                      const std::function<void(std::string_view line, std::int64_t offset)>& each);

    // Decodes a Zstandard-compressed file and streams its decoded pieces to `each`, which returns
    // true to go on and false to stop. A piece may end inside a line or a character and is valid
    // only during the call. Returns false when the file cannot be read or does not decode.
    static bool unpack(const std::filesystem::path& file, const std::function<bool(std::string_view piece)>& each);
};

}  // namespace brivel
