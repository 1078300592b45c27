#include "BrivelCore/History/ToolHistory.hpp"

#include <algorithm>
#include <string>

#include "BrivelCore/Foundation/MappedFile.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelUnzst/unzst.h"

namespace brivel {

namespace {

// Marks a line that only says the conversation was compacted; it sits near the line's start,
// so only the first bytes are searched.
constexpr std::string_view compactionMarker = R"("type":"compacted")";
constexpr size_t compactionWindow = 128;

bool passes(std::string_view line) {
    if (line.empty() || Text::contains(line.substr(0, compactionWindow), compactionMarker)) return false;
    const auto inLine = [line](std::string_view pattern) { return Text::contains(line, pattern); };
    return std::any_of(ToolHistory::wanted.begin(), ToolHistory::wanted.end(), inLine) &&
           std::none_of(ToolHistory::unwanted.begin(), ToolHistory::unwanted.end(), inLine);
}

}  // namespace

void ToolHistory::lines(std::string_view buffer, std::int64_t from,
                        const std::function<void(std::string_view line, std::int64_t offset)>& each) {
    size_t position = 0;
    if (from >= 1) {
        if (std::uint64_t(from) >= buffer.size()) return;
        const size_t feed = buffer.find('\n', size_t(from));
        if (feed == std::string_view::npos) return;
        position = feed + 1;
    }
    while (position < buffer.size()) {
        const size_t feed = buffer.find('\n', position);
        const size_t end = feed == std::string_view::npos ? buffer.size() : feed;
        const std::string_view line = buffer.substr(position, end - position);
        if (passes(line)) each(line, std::int64_t(position));
        position = end + 1;
    }
}

bool ToolHistory::lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                        const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each) {
    const auto withoutOffset = [&each](std::string_view line, std::int64_t) { each(line, std::nullopt); };
    if (file.extension() == ".zst") {
        // Decoded pieces end anywhere: the bytes after a piece's last line feed wait for the next.
        std::string pending;
        const bool decoded = unpack(file, [&](std::string_view piece) {
            const size_t last = piece.rfind('\n');
            if (last == std::string_view::npos) {
                pending.append(piece);
                return true;
            }
            if (pending.empty()) {
                lines(piece.substr(0, last + 1), 0, withoutOffset);
            } else {
                pending.append(piece.substr(0, last + 1));
                lines(pending, 0, withoutOffset);
            }
            pending.assign(piece.substr(last + 1));
            return true;
        });
        lines(pending, 0, withoutOffset);
        return decoded;
    }
    const MappedFile mapped(file);
    if (!mapped.readable()) return false;
    const std::string_view bytes = mapped.bytes();
    const auto size = std::int64_t(bytes.size());
    std::int64_t start = from > 0 ? from - 1 : 0;
    if (tail) start = std::max(start, size - std::clamp<std::int64_t>(*tail, 0, size));
    lines(bytes, start, [&each](std::string_view line, std::int64_t offset) { each(line, offset); });
    return true;
}

bool ToolHistory::unpack(const std::filesystem::path& file, const std::function<bool(std::string_view piece)>& each) {
    const MappedFile mapped(file);
    if (!mapped.readable()) return false;
    const std::string_view bytes = mapped.bytes();
    const unzst_sink sink = [](void* context, const uint8_t* piece, size_t count) -> int32_t {
        const auto& handler = *static_cast<const std::function<bool(std::string_view)>*>(context);
        const std::string_view view = piece ? std::string_view(reinterpret_cast<const char*>(piece), count)
                                            : std::string_view();
        return handler(view) ? 0 : 1;
    };
    return unzst(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sink,
                 const_cast<std::function<bool(std::string_view)>*>(&each)) >= 0;
}

}  // namespace brivel
