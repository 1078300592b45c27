#include "BrivelCore/History/ToolHistory.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BrivelCore/Foundation/MappedFile.hpp"
#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelUnzst/unzst.h"

namespace brivel {

namespace {

// Marks a line that only says the conversation was compacted; it sits near the line's start,
// so only the first bytes are searched.
constexpr std::string_view compactionMarker = R"("type":"compacted")";
constexpr size_t compactionWindow = 128;

// Every pattern the filter looks for, found in one pass over the buffer rather than one search
// per pattern and line. All of them begin with a quote, have one of a few bytes after it and a
// quote or "_" at offset 7: a quote with neither is passed over unread.
enum class Kind : unsigned char { wanted, unwanted, compaction };
struct Pattern {
    std::string_view text;
    Kind kind;
};
constexpr std::array<Pattern, ToolHistory::wanted.size() + ToolHistory::unwanted.size() + 1> patterns = [] {
    std::array<Pattern, ToolHistory::wanted.size() + ToolHistory::unwanted.size() + 1> all{};
    std::size_t index = 0;
    for (const std::string_view text : ToolHistory::wanted) all[index++] = {text, Kind::wanted};
    for (const std::string_view text : ToolHistory::unwanted) all[index++] = {text, Kind::unwanted};
    all[index] = {compactionMarker, Kind::compaction};
    return all;
}();
constexpr std::size_t thirdOffset = 7;
constexpr bool fitsAt(const char* at) {
    return at[0] == '"' && (at[1] == 'r' || at[1] == 'q' || at[1] == 't') && (at[thirdOffset] == '"' || at[thirdOffset] == '_');
}
constexpr bool fitsTheFilter(std::string_view text) { return text.size() > thirdOffset && fitsAt(text.data()); }
static_assert(std::all_of(patterns.begin(), patterns.end(), [](const Pattern& each) { return fitsTheFilter(each.text); }));

// What has been seen of the line under way.
struct Seen {
    bool wanted = false;
    bool refused = false;  // an unwanted pattern, or the compaction marker within its window
};

// Notes the patterns that begin at `at`, a quote, in the line that begins at `lineStart`. No
// pattern holds a line feed, so one that fits in the buffer lies within its line.
inline void notePatterns(std::string_view buffer, size_t lineStart, size_t at, Seen& seen) {
    const std::string_view rest = buffer.substr(at);
    for (const Pattern& pattern : patterns) {
        if (!rest.starts_with(pattern.text)) continue;
        switch (pattern.kind) {
        case Kind::wanted: seen.wanted = true; break;
        case Kind::unwanted: seen.refused = true; break;
        case Kind::compaction: seen.refused |= at - lineStart + pattern.text.size() <= compactionWindow; break;
        }
    }
}

// One bit for each of the 64 bytes of a block that is a line feed, and in `quotes` one for each
// quote that may begin a pattern; 64 + thirdOffset bytes can be read.
constexpr size_t blockSize = 64, blockReach = blockSize + thirdOffset;
struct Marks {
    std::uint64_t feeds, quotes;
};

inline Marks marksByByte(const char* block) {
    Marks marks{0, 0};
    for (unsigned index = 0; index < blockSize; ++index) {
        marks.feeds |= std::uint64_t(block[index] == '\n') << index;
        marks.quotes |= std::uint64_t(fitsAt(block + index)) << index;
    }
    return marks;
}

// The scanner, built once for any processor and once with the marks found 32 bytes at a time.
// Each block's line feeds and quotes are taken in order: a line feed ends the line under way,
// a quote may begin a pattern in it.
template <class MarksOf>
__attribute__((always_inline)) inline void scan(std::string_view buffer, size_t position, MarksOf marksOf,
                                                const std::function<void(std::string_view, std::int64_t)>& each) {
    size_t lineStart = position;
    Seen seen;
    const auto endLine = [&](size_t end) {
        if (end > lineStart && seen.wanted && !seen.refused) {
            each(buffer.substr(lineStart, end - lineStart), std::int64_t(lineStart));
        }
        lineStart = end + 1;
        seen = {};
    };
    // The last bytes are read from a copy padded with zeros, which neither end a line nor begin
    // a pattern.
    char rest[2 * blockReach] = {};
    for (size_t at = position; at < buffer.size(); at += blockSize) {
        const char* bytes = buffer.data() + at;
        if (buffer.size() - at < blockReach) {
            std::memset(rest, 0, sizeof rest);
            std::memcpy(rest, bytes, buffer.size() - at);
            bytes = rest;
        }
        const Marks found = marksOf(bytes);
        for (std::uint64_t events = found.feeds | found.quotes; events != 0; events &= events - 1) {
            const size_t offset = size_t(std::countr_zero(events));
            if (found.feeds >> offset & 1) {
                endLine(at + offset);
            } else if (!seen.refused) {
                notePatterns(buffer, lineStart, at + offset, seen);
            }
        }
    }
    if (lineStart < buffer.size()) endLine(buffer.size());
}

void scanByByte(std::string_view buffer, size_t position, const std::function<void(std::string_view, std::int64_t)>& each) {
    scan(buffer, position, marksByByte, each);
}

#if defined(__x86_64__)
// One bit for each of the 64 bytes in the two halves that equals `c`.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t bytesEqual(__m256i low, __m256i high, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)))) |
           std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32;
}

__attribute__((target("avx2"), always_inline)) inline __m256i load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The quotes are looked at further only in the blocks that have one: most of a log is text.
__attribute__((target("avx2"), always_inline)) inline Marks marksAVX2(const char* block) {
    const __m256i low = load(block), high = load(block + 32);
    std::uint64_t quotes = bytesEqual(low, high, '"');
    if (quotes != 0) {
        const __m256i nextLow = load(block + 1), nextHigh = load(block + 33);
        const __m256i thirdLow = load(block + thirdOffset), thirdHigh = load(block + 32 + thirdOffset);
        quotes &= bytesEqual(nextLow, nextHigh, 'r') | bytesEqual(nextLow, nextHigh, 'q') | bytesEqual(nextLow, nextHigh, 't');
        quotes &= bytesEqual(thirdLow, thirdHigh, '"') | bytesEqual(thirdLow, thirdHigh, '_');
    }
    return {bytesEqual(low, high, '\n'), quotes};
}

__attribute__((target("avx2"))) void scanAVX2(std::string_view buffer, size_t position,
                                              const std::function<void(std::string_view, std::int64_t)>& each) {
    scan(buffer, position, [](const char* block) __attribute__((target("avx2"))) { return marksAVX2(block); }, each);
}
#endif

using Scanner = void (*)(std::string_view, size_t, const std::function<void(std::string_view, std::int64_t)>&);

Scanner scanner() {
#if defined(__x86_64__)
    if (hasAVX2()) return scanAVX2;
#endif
    return scanByByte;
}

}  // namespace

void ToolHistory::lines(std::string_view buffer, std::int64_t from,
                        const std::function<void(std::string_view line, std::int64_t offset)>& each) {
    static const Scanner scanLines = scanner();
    size_t position = 0;
    if (from >= 1) {
        if (std::uint64_t(from) >= buffer.size()) return;
        const size_t feed = buffer.find('\n', size_t(from));
        if (feed == std::string_view::npos) return;
        position = feed + 1;
    }
    scanLines(buffer, position, each);
}

bool ToolHistory::lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                        const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each) {
    return lines(file, from, tail, each, {});
}

bool ToolHistory::lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                        const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each,
                        const std::function<void()>& ended) {
    const auto end = [&ended] {
        if (ended) ended();
    };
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
        end();
        return decoded;
    }
    const MappedFile mapped(file);
    if (!mapped.readable()) return false;
    const std::string_view bytes = mapped.bytes();
    const auto size = std::int64_t(bytes.size());
    std::int64_t start = from > 0 ? from - 1 : 0;
    if (tail) start = std::max(start, size - std::clamp<std::int64_t>(*tail, 0, size));
    lines(bytes, start, [&each](std::string_view line, std::int64_t offset) { each(line, offset); });
    end();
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
