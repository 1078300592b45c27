#include "BrivelUnzst/unzst.h"

#include "BrivelUnzst/loads.hpp"
#include "BrivelUnzst/xxh64.h"
#include "BrivelUnzst/xxh64_round.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using unzst_detail::load16;
using unzst_detail::load24;
using unzst_detail::load32;
using unzst_detail::load64;

constexpr size_t maxBlockSize = 131072;         // also the largest literals section
constexpr uint64_t maxWindowSize = 134217728;   // 128 MiB
constexpr size_t minimumHistory = 1024;
constexpr size_t minimumRoom = 1048576;         // new output that fits before the window slides
constexpr size_t slack = 64;                    // past every buffer, for copies that run over

// Predefined distributions, baselines and extra bits of the sequence codes (RFC 8878).
constexpr int16_t LLN[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                             2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t OFN[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
constexpr int16_t MLN[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr uint32_t LLB[36] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,   11,
                              12, 13, 14, 15, 16, 18, 20,  22,  24,  28,  32,   40,
                              48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t LLX[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                             1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t MLB[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,  28,  29,  30,
                              31, 32, 33, 34, 35, 37, 39, 41, 43, 47,  51,  59,  67,  83,
                              99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t MLX[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                             2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// An offset code c stands for 2^c plus c extra bits.
constexpr auto OFB = [] {
    std::array<uint32_t, 32> bases{};
    for (unsigned code = 0; code < 32; ++code) bases[code] = uint32_t(1) << code;
    return bases;
}();
constexpr auto OFX = [] {
    std::array<uint8_t, 32> extras{};
    for (unsigned code = 0; code < 32; ++code) extras[code] = uint8_t(code);
    return extras;
}();

inline unsigned highBit(uint32_t value) { return 31 - unsigned(std::countl_zero(value)); }

// One state of an FSE decoding table: `next` plus the next `bits` bits give the following state.
// The state's symbol is stored as what the decoder needs of it: a sequence code's baseline and
// number of extra bits, or (for Huffman weights) the symbol itself in `base`.
struct Fse {
    uint16_t next;
    uint8_t bits;
    uint8_t extra;
    uint32_t base;
};

struct Huff {
    uint8_t symbol;
    uint8_t bits;
};

constexpr unsigned maxFseLog = 9;
constexpr unsigned maxHuffLog = 11;

struct Table {
    Fse entries[1 << maxFseLog];
    uint32_t log;
};

// Everything a call needs besides the window, allocated once (zero-filled) per call.
struct Work {
    Huff huffman[1 << maxHuffLog];
    uint32_t huffmanLog;  // 0 while the frame has no Huffman table yet
    Table tables[3];      // literal lengths, offsets, match lengths
    uint32_t tablesSet;   // one bit per table set in this frame: only those may be repeated
    uint32_t repeats[3];
    uint8_t literals[maxBlockSize + slack];
};

// The content hash's lanes while the sequence loop hashes, a 32-byte stripe at a time, output
// that it has finished: the loop waits on its tables' loads, and the hash's multiplications fill
// that time. (Alone, the hash waits on its own multiplications.)
struct Stripes {
    uint64_t lanes[4];
    const uint8_t* from;  // the first byte not hashed yet
    size_t count;         // the stripes for the next batch to hash
};

// How each of the three sequence tables may be described.
struct Kind {
    const int16_t* predefined;
    unsigned predefinedSymbols;
    unsigned predefinedLog;
    unsigned maxRleSymbol;
    unsigned maxLog;
    unsigned maxSymbols;
    const uint32_t* bases;
    const uint8_t* extras;
};
constexpr Kind kinds[3] = {
    {LLN, 36, 6, 35, 9, 36, LLB, LLX},
    {OFN, 29, 5, 31, 8, 32, OFB.data(), OFX.data()},
    {MLN, 53, 6, 52, 9, 53, MLB, MLX},
};

// Reads a stream backwards from its end, the way Huffman and FSE bitstreams are written: the
// highest set bit of the last byte marks where the bits begin, and reading goes from there
// towards the first byte. The container holds the 8 bytes from `ptr` (a stream of fewer than 8
// bytes fills only its low bytes, the empty top counted as read), of which the top `used` bits
// are read; `window` is the container shifted left past them, so a read is one shift.
struct BackBits {
    const uint8_t* start;
    const uint8_t* ptr;
    uint64_t window;
    unsigned used;

    // `size` is at least 1 and the last byte is not 0.
    void init(const uint8_t* source, size_t size) {
        start = source;
        const unsigned marker = unsigned(std::countl_zero(source[size - 1])) + 1;
        uint64_t bits = 0;
        if (size >= 8) {
            ptr = source + size - 8;
            bits = load64(ptr);
            used = marker;
        } else {
            ptr = source;
            std::memcpy(&bits, source, size);
            used = unsigned(8 * (8 - size)) + marker;
        }
        window = used < 64 ? bits << used : 0;
    }

    // The next `count` bits (0 to 57 after a reload). Past the stream's start it reads zeros,
    // and `finished` reports the overrun afterwards.
    uint64_t read(unsigned count) {
        const uint64_t value = (window >> 1) >> (63 - count);
        window <<= count;
        used += count;
        return value;
    }

    // Steps back over the whole bytes already read, as far as the stream goes.
    void reload() {
        const size_t back = std::min<size_t>(used >> 3, size_t(ptr - start));
        if (back) {
            ptr -= back;
            used -= unsigned(back) * 8;
            window = used < 64 ? load64(ptr) << used : 0;
        }
    }

    // Right after a reload: every bit read exactly, or more bits read than the stream holds.
    bool finished() const { return ptr == start && used == 64; }
    bool overrun() const { return ptr == start && used > 64; }
};

// Reads a table description forwards, low bits first; bytes past the end read as zero, and
// `position` tells afterwards whether any were needed.
struct ForwardBits {
    const uint8_t* source;
    size_t size;
    size_t position = 0;  // in bits

    uint32_t peek(unsigned count) const {
        size_t byte = position >> 3;
        uint32_t word = 0;
        for (size_t i = 0; i < 4 && byte + i < size; ++i) word |= uint32_t(source[byte + i]) << (8 * i);
        return (word >> (position & 7)) & ((uint32_t(1) << count) - 1);
    }
    uint32_t take(unsigned count) {
        uint32_t value = peek(count);
        position += count;
        return value;
    }
};

// Reads an FSE table description of at most `maxLog` accuracy and `maxSymbols` symbols into
// `counts` (-1 standing for "less than one"). Returns the bytes it takes, 0 when malformed.
size_t table_read(const uint8_t* source, size_t size, unsigned maxLog, unsigned maxSymbols,
                  int16_t* counts, unsigned& symbols, unsigned& log) {
    ForwardBits in{source, size};
    log = in.take(4) + 5;
    if (log > maxLog) return 0;
    int remaining = (1 << log) + 1;
    int threshold = 1 << log;
    unsigned width = log + 1;
    unsigned symbol = 0;
    while (remaining > 1) {
        if (symbol >= maxSymbols) return 0;
        // Values below `small` fit in one bit less than the rest.
        int small = 2 * threshold - 1 - remaining;
        int value = int(in.peek(width - 1));
        if (value < small) {
            in.position += width - 1;
        } else {
            value = int(in.take(width));
            if (value >= threshold) value -= small;
        }
        int count = value - 1;
        counts[symbol++] = int16_t(count);
        remaining -= count < 0 ? -count : count;
        if (count == 0) {
            unsigned run;
            do {
                run = in.take(2);
                for (unsigned i = 0; i < run; ++i) {
                    if (symbol >= maxSymbols) return 0;
                    counts[symbol++] = 0;
                }
            } while (run == 3);
        }
        while (remaining < threshold) {
            --width;
            threshold >>= 1;
        }
    }
    if (in.position > size * 8) return 0;
    symbols = symbol;
    return (in.position + 7) / 8;
}

// Builds the decoding table of `1 << log` states from normalised counts with the standard
// spread. Without `bases`, a state's `base` is its symbol.
bool table_build(const int16_t* counts, unsigned symbols, unsigned log, Fse* table,
                 const uint32_t* bases, const uint8_t* extras) {
    const uint32_t size = uint32_t(1) << log;
    uint8_t symbolAt[1 << maxFseLog];
    uint32_t next[256];
    int high = int(size) - 1;
    for (unsigned s = 0; s < symbols; ++s) {
        if (counts[s] == -1) {
            symbolAt[high--] = uint8_t(s);
            next[s] = 1;
        } else {
            next[s] = uint32_t(counts[s]);
        }
    }
    const uint32_t step = (size >> 1) + (size >> 3) + 3;
    const uint32_t mask = size - 1;
    uint32_t position = 0;
    for (unsigned s = 0; s < symbols; ++s) {
        for (int i = 0; i < counts[s]; ++i) {
            symbolAt[position] = uint8_t(s);
            do position = (position + step) & mask;
            while (int(position) > high);
        }
    }
    if (position != 0) return false;
    // Each symbol's part of an entry once, then per state only what the state adds.
    Fse symbolPart[256];
    for (unsigned s = 0; s < symbols; ++s)
        symbolPart[s] = {0, 0, uint8_t(extras ? extras[s] : 0), bases ? bases[s] : s};
    for (uint32_t state = 0; state < size; ++state) {
        const unsigned s = symbolAt[state];
        const uint32_t x = next[s]++;
        const unsigned bits = log - highBit(x);
        Fse entry = symbolPart[s];
        entry.next = uint16_t((x << bits) - size);
        entry.bits = uint8_t(bits);
        table[state] = entry;
    }
    return true;
}

constexpr unsigned maxWeights = 255;

// Decodes FSE-compressed Huffman weights: two states take turns over one stream until an update
// runs past its start; the other state's symbol is then the last. Returns the count, 0 on failure.
unsigned weights_fse(const uint8_t* source, size_t size, uint8_t* weights) {
    int16_t counts[256];
    unsigned symbols, log;
    size_t used = table_read(source, size, 6, 256, counts, symbols, log);
    if (used == 0 || used >= size) return 0;
    Fse table[64];
    if (!table_build(counts, symbols, log, table, nullptr, nullptr)) return 0;
    const uint8_t* stream = source + used;
    size_t length = size - used;
    if (stream[length - 1] == 0) return 0;
    BackBits in;
    in.init(stream, length);
    uint32_t states[2];
    states[0] = uint32_t(in.read(log));
    states[1] = uint32_t(in.read(log));
    unsigned count = 0;
    for (unsigned turn = 0;; turn ^= 1) {
        if (count >= maxWeights) return 0;
        const Fse& entry = table[states[turn]];
        weights[count++] = uint8_t(entry.base);
        states[turn] = entry.next + uint32_t(in.read(entry.bits));
        in.reload();
        if (in.overrun()) {
            if (count >= maxWeights) return 0;
            weights[count++] = uint8_t(table[states[turn ^ 1]].base);
            return count;
        }
    }
}

// Reads a Huffman tree description into the work area's table. Returns the bytes it takes,
// 0 when malformed.
size_t huffman_read(Work& work, const uint8_t* source, size_t size) {
    uint8_t weights[maxWeights + 1];
    unsigned count;
    size_t used;
    const unsigned header = source[0];
    if (header >= 128) {
        count = header - 127;
        used = 1 + (count + 1) / 2;
        if (used > size) return 0;
        for (unsigned i = 0; i < count; ++i) {
            uint8_t pair = source[1 + i / 2];
            weights[i] = (i & 1) ? pair & 15 : pair >> 4;
        }
    } else {
        if (header == 0 || 1 + size_t(header) > size) return 0;
        count = weights_fse(source + 1, header, weights);
        if (count == 0) return 0;
        used = 1 + size_t(header);
    }
    uint32_t total = 0;
    uint32_t ranks[maxHuffLog + 1] = {};
    for (unsigned i = 0; i < count; ++i) {
        if (weights[i] > maxHuffLog) return 0;
        if (weights[i]) total += uint32_t(1) << (weights[i] - 1);
        ++ranks[weights[i]];
    }
    if (total == 0 || total >= (uint32_t(1) << maxHuffLog)) return 0;
    // The last symbol's weight is implied: it fills the code space up to the next power of two.
    const unsigned log = highBit(total) + 1;
    const uint32_t rest = (uint32_t(1) << log) - total;
    if (rest & (rest - 1)) return 0;
    weights[count] = uint8_t(highBit(rest) + 1);
    ++ranks[weights[count]];
    ++count;
    // Longest codes (weight 1) first, symbols ascending within a weight; the weights add up to
    // exactly the table's size, so the entries fill it.
    uint32_t starts[maxHuffLog + 2];
    starts[1] = 0;
    for (unsigned w = 1; w <= maxHuffLog; ++w) starts[w + 1] = starts[w] + (ranks[w] << (w - 1));
    for (unsigned s = 0; s < count; ++s) {
        const unsigned w = weights[s];
        if (w == 0) continue;
        const Huff entry{uint8_t(s), uint8_t(log + 1 - w)};
        Huff* first = work.huffman + starts[w];
        std::fill(first, first + (uint32_t(1) << (w - 1)), entry);
        starts[w] += uint32_t(1) << (w - 1);
    }
    work.huffmanLog = log;
    return used;
}

// One Huffman-coded literal stream being decoded into [out, end).
struct HuffStream {
    BackBits in;
    uint8_t* out;
    uint8_t* end;

    bool open(const uint8_t* source, size_t size, uint8_t* first, size_t count) {
        if (size == 0 || source[size - 1] == 0) return false;
        in.init(source, size);
        out = first;
        end = first + count;
        return true;
    }

    // Room for the fast path: five symbols to write and a whole container to load.
    bool roomy() const { return end - out >= 5 && in.ptr - in.start >= 8; }

    // How many times in a row the stream stays roomy at least: a turn of five steps back at most
    // 7 bytes.
    size_t turns() const {
        const size_t back = size_t(in.ptr - in.start);
        return back < 8 ? 0 : std::min(size_t(end - out) / 5, (back - 8) / 7 + 1);
    }

    // Five symbols of at most 11 bits each from one reload of at most 7 bits used.
    [[gnu::always_inline]] void five(const Huff* table, unsigned shift) {
        in.ptr -= in.used >> 3;
        in.used &= 7;
        uint64_t window = load64(in.ptr) << in.used;
        for (int i = 0; i < 5; ++i) {
            const Huff entry = table[window >> shift];
            out[i] = entry.symbol;
            window <<= entry.bits;
            in.used += entry.bits;
        }
        in.window = window;
        out += 5;
    }

    // The remaining symbols one by one; the stream must then be used up exactly.
    bool finish(const Huff* table, unsigned shift) {
        while (out < end) {
            in.reload();
            const Huff entry = table[in.window >> shift];
            *out++ = entry.symbol;
            in.read(entry.bits);
        }
        in.reload();
        return in.finished();
    }
};

// Decodes one stream of `count` literals (huff_stream) or, with `four`, four streams behind a
// jump table, from `size` bytes into `out`.
bool huff_streams(const Work& work, const uint8_t* source, size_t size, bool four, uint8_t* out,
                  size_t count) {
    const Huff* table = work.huffman;
    const unsigned shift = 64 - work.huffmanLog;
    if (!four) {
        HuffStream stream;
        if (!stream.open(source, size, out, count)) return false;
        while (stream.roomy()) stream.five(table, shift);
        return stream.finish(table, shift);
    }
    if (size < 6) return false;
    const size_t sizes[3] = {load16(source), load16(source + 2), load16(source + 4)};
    if (sizes[0] + sizes[1] + sizes[2] + 6 > size) return false;
    const size_t segment = (count + 3) / 4;
    if (3 * segment > count) return false;
    HuffStream streams[4];
    const uint8_t* at = source + 6;
    for (int i = 0; i < 4; ++i) {
        const size_t length = i < 3 ? sizes[i] : size_t(source + size - at);
        const size_t literals = i < 3 ? segment : count - 3 * segment;
        if (!streams[i].open(at, length, out + i * segment, literals)) return false;
        at += length;
    }
    {
        // In locals, checked once for as many turns as all four have room for: so the streams'
        // places stay in registers.
        HuffStream s0 = streams[0], s1 = streams[1], s2 = streams[2], s3 = streams[3];
        for (size_t turns; (turns = std::min({s0.turns(), s1.turns(), s2.turns(), s3.turns()})) > 0;) {
            do {
                s0.five(table, shift);
                s1.five(table, shift);
                s2.five(table, shift);
                s3.five(table, shift);
            } while (--turns);
        }
        streams[0] = s0, streams[1] = s1, streams[2] = s2, streams[3] = s3;
    }
    for (HuffStream& stream : streams) {
        while (stream.roomy()) stream.five(table, shift);
        if (!stream.finish(table, shift)) return false;
    }
    return true;
}

// Decodes the literals section at the start of a compressed block. Sets `literals` (in the work
// area, or in the input when it is raw and followed by enough input to read over) and `count`.
// Returns the bytes it takes, 0 when malformed.
size_t literals_read(Work& work, const uint8_t* block, size_t size, const uint8_t* inputEnd,
                     const uint8_t*& literals, size_t& count) {
    const unsigned type = block[0] & 3;
    const unsigned format = (block[0] >> 2) & 3;
    if (type < 2) {
        size_t header;
        switch (format) {
        case 1:
            if (size < 2) return 0;
            header = 2;
            count = load16(block) >> 4;
            break;
        case 3:
            if (size < 3) return 0;
            header = 3;
            count = load24(block) >> 4;
            if (count > maxBlockSize) return 0;
            break;
        default:
            header = 1;
            count = block[0] >> 3;
        }
        if (type == 0) {
            if (count > size - header) return 0;
            literals = block + header;
            if (size_t(inputEnd - (literals + count)) < 32) {
                std::memcpy(work.literals, literals, count);
                literals = work.literals;
            }
            return header + count;
        }
        if (size - header < 1) return 0;
        std::memset(work.literals, block[header], count);
        literals = work.literals;
        return header + 1;
    }
    if (size < 5) return 0;
    size_t header, compressed;
    switch (format) {
    case 0:
    case 1: {
        const uint32_t bits = load24(block);
        header = 3;
        count = (bits >> 4) & 0x3FF;
        compressed = bits >> 14;
        break;
    }
    case 2: {
        const uint32_t bits = load32(block);
        header = 4;
        count = (bits >> 4) & 0x3FFF;
        compressed = bits >> 18;
        break;
    }
    default: {
        const uint32_t bits = load32(block);
        header = 5;
        count = (bits >> 4) & 0x3FFFF;
        compressed = (bits >> 22) | size_t(block[4]) << 10;
    }
    }
    if (count > maxBlockSize || header + compressed > size) return 0;
    const uint8_t* streams = block + header;
    size_t streamsSize = compressed;
    if (type == 2) {
        if (compressed == 0) return 0;
        const size_t tree = huffman_read(work, streams, compressed);
        if (tree == 0) return 0;
        streams += tree;
        streamsSize -= tree;
    } else if (work.huffmanLog == 0) {
        return 0;
    }
    if (!huff_streams(work, streams, streamsSize, format != 0, work.literals, count)) return 0;
    literals = work.literals;
    return header + compressed;
}

// Sets one sequence table from its compression mode; `at` moves past its description.
bool table_set(Work& work, unsigned which, unsigned mode, const uint8_t*& at, const uint8_t* end) {
    const Kind& kind = kinds[which];
    Table& table = work.tables[which];
    switch (mode) {
    case 0:
        table_build(kind.predefined, kind.predefinedSymbols, kind.predefinedLog, table.entries, kind.bases,
                    kind.extras);
        table.log = kind.predefinedLog;
        break;
    case 1: {
        if (at == end) return false;
        const unsigned symbol = *at++;
        if (symbol > kind.maxRleSymbol) return false;
        table.entries[0] = {0, 0, kind.extras[symbol], kind.bases[symbol]};
        table.log = 0;
        break;
    }
    case 2: {
        int16_t counts[53];
        unsigned symbols, log;
        const size_t used = table_read(at, size_t(end - at), kind.maxLog, kind.maxSymbols, counts, symbols, log);
        if (used == 0 || !table_build(counts, symbols, log, table.entries, kind.bases, kind.extras)) return false;
        table.log = log;
        at += used;
        break;
    }
    default:
        if (!(work.tablesSet & (1u << which))) return false;
    }
    work.tablesSet |= 1u << which;
    return true;
}

// Copies at least `count` bytes, 16 at a time; `to` may lie 16 or more bytes after `from`.
inline void wildcopy16(uint8_t* to, const uint8_t* from, size_t count) {
    uint8_t* end = to + count;
    do {
        std::memcpy(to, from, 16);
        to += 16;
        from += 16;
    } while (to < end);
}

// The same, for the short copies that most sequences make: the first `Head` bytes are copied at
// once, and the loop runs only for longer ones.
template <size_t Head>
inline void short_copy(uint8_t* to, const uint8_t* from, size_t count) {
    for (size_t i = 0; i < Head; i += 16) std::memcpy(to + i, from + i, 16);
    if (count > Head) wildcopy16(to + Head, from + Head, count - Head);
}

// Copies a match of `length` bytes from `offset` bytes back, which may overlap what it writes.
// Writes up to 31 bytes past the match.
inline void match_copy(uint8_t* out, size_t offset, size_t length) {
    const uint8_t* from = out - offset;
    if (offset >= 16) {
        short_copy<32>(out, from, length);
        return;
    }
    uint8_t* end = out + length;
    if (offset < 8) {
        // A short repeating pattern: the first eight bytes one by one, then eight at a time from
        // a whole number of periods back, which is at least eight bytes behind.
        for (int i = 0; i < 8; ++i) out[i] = from[i];
        static constexpr uint8_t periods[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        from = out + 8 - periods[offset];
        out += 8;
    }
    while (out < end) {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
    }
}

// The sequence bitstream, read backwards as BackBits reads it, but kept in locals for the hot
// loop: `bits` holds the 8 bytes from `ptr` and `used` counts the bits read from its top. Reads
// past the stream's start give made-up bits (never memory outside it); `finished` tells.
struct SequenceBits {
    const uint8_t* start;
    const uint8_t* ptr;
    uint64_t bits;
    unsigned used;

    // The next `count` bits, 0 to 57 after a reload.
    [[gnu::always_inline]] uint64_t read(unsigned count) {
        const uint64_t value = ((bits << (used & 63)) >> 1) >> (63 - count);
        used += count;
        return value;
    }
    // Steps back over the whole bytes read, as far as the stream goes; unless `checked`, the
    // caller knows that the stream goes that far.
    template <bool checked = true>
    [[gnu::always_inline]] void reload() {
        const unsigned back = used >> 3;
        if (!checked || size_t(ptr - start) >= back) [[likely]] {
            ptr -= back;
            used &= 7;
            bits = load64(ptr);
        } else if (ptr != start) {
            used -= unsigned(ptr - start) * 8;
            ptr = start;
            bits = load64(ptr);
        }
    }
    bool finished() const { return ptr == start && used == 64; }
};

// The three FSE states between sequences.
struct SequenceStates {
    uint32_t ll, of, ml;
};

// The three repeat offsets, most recent first.
struct Repeats {
    uint32_t first, second, third;

    // The offset that a sequence's offset value stands for, the repeats updated: values 1 to 3
    // name a repeat offset, one further along when the literal length is 0.
    [[gnu::always_inline]] uint32_t take(uint32_t value, bool noLiterals) {
        if (value > 3) [[likely]] {
            third = second;
            second = first;
            first = value - 3;
            return first;
        }
        const unsigned index = value - 1 + noLiterals;
        if (index == 0) return first;
        const uint32_t offset = index == 1 ? second : index == 2 ? third : first - 1;
        if (index != 1) third = second;
        second = first;
        first = offset;
        return offset;
    }
};

// One sequence as its codes give it: the offset is still the value that may name a repeat.
struct Sequence {
    uint32_t literalLength;
    uint32_t matchLength;
    uint32_t offsetValue;
};

// The low `count` bits of `value`, `count` below 64. The compiler does not always see the BMI2
// instruction that does it in one step.
template <bool bmi2>
[[gnu::always_inline]] inline uint64_t low_bits(uint64_t value, unsigned count) {
#if defined(__x86_64__)
    if constexpr (bmi2) {
        uint64_t low;
        asm("bzhi {%2, %1, %0|%0, %1, %2}" : "=r"(low) : "r"(value), "r"(uint64_t(count)));
        return low;
    }
#endif
    return value & ((uint64_t(1) << count) - 1);
}

// The `count` bits of `bits` that lie `shift` bits above its lowest bit; shifts are taken modulo
// 64.
template <bool bmi2>
[[gnu::always_inline]] inline uint32_t bit_field(uint64_t bits, unsigned shift, unsigned count) {
    return uint32_t(low_bits<bmi2>(bits >> (shift & 63), count));
}

// Decodes the next sequence, with a reload first; the last one of a block leaves the states.
//
// A sequence's fields follow each other in the stream: the offset's and match length's extra
// bits (the head, up to 47 bits), then the literal length's extra bits and the literal length's,
// match length's and offset's state bits (the tail, up to 42). Each field is taken from where it
// lies in the bits at hand, so that none waits for the one before it and the next states wait
// only for this sequence's entries; only when head and tail exceed the 57 bits at hand after a
// reload does the tail come from a reload of its own.
template <bool bmi2, bool checked, bool last>
[[gnu::always_inline]] inline Sequence sequence_next(const Work& work, SequenceBits& in, SequenceStates& states) {
    in.reload<checked>();
    const Fse* const l = &work.tables[0].entries[states.ll];
    const Fse* const o = &work.tables[1].entries[states.of];
    const Fse* const m = &work.tables[2].entries[states.ml];
    const unsigned literalState = last ? 0 : l->bits, matchState = last ? 0 : m->bits,
                   offsetState = last ? 0 : o->bits;
    const unsigned head = o->extra + m->extra;
    const unsigned throughLiteralState = l->extra + literalState;
    const unsigned tail = throughLiteralState + (matchState + offsetState);
    // The bits not read yet are the low `left` ones of `bits`: a field that ends `n` bits into
    // them lies `left - n` bits above the lowest.
    uint64_t bits = in.bits;
    unsigned left = 64 - in.used;
    Sequence sequence;
    sequence.offsetValue = o->base + bit_field<bmi2>(bits, left - o->extra, o->extra);
    sequence.matchLength = m->base + bit_field<bmi2>(bits, left - head, m->extra);
    if (head + tail <= 57) [[likely]] {
        left -= head;
        in.used += head + tail;
    } else {
        in.used += head;
        in.reload<checked>();
        bits = in.bits;
        left = 64 - in.used;
        in.used += tail;
    }
    if (!last) {
        states.ll = l->next + bit_field<bmi2>(bits, left - throughLiteralState, literalState);
        states.ml = m->next + bit_field<bmi2>(bits, left - (throughLiteralState + matchState), matchState);
        states.of = o->next + bit_field<bmi2>(bits, left - tail, offsetState);
    }
    sequence.literalLength = l->base + bit_field<bmi2>(bits, left - l->extra, l->extra);
    return sequence;
}

// Sequences are decoded a batch at a time and then executed: each loop on its own keeps its
// values in registers.
constexpr size_t sequenceBatch = 64;

// Where the decoding of a block's sequences stands between batches.
struct SequenceReader {
    SequenceBits in;
    SequenceStates states;
};

// What a batch adds up to: checked once, so that each of its sequences fits.
struct BatchSums {
    size_t literals, output;
};

using Lanes = uint64_t __attribute__((vector_size(32)));

// Decodes `count` sequences into `batch`, the last of them the block's last when `ends`; with
// `hashing`, each of the first `stripes.count` sequences hashes a stripe too.
template <bool bmi2, bool checked, bool hashing>
[[gnu::always_inline]] inline BatchSums batch_loop(const Work& work, SequenceReader& reader, Sequence* batch,
                                                   size_t count, bool ends, Stripes* stripes) {
    // In locals: through the reference they would live in memory.
    SequenceBits in = reader.in;
    SequenceStates states = reader.states;
    Sequence* const updatingEnd = batch + count - (ends ? 1 : 0);
    [[maybe_unused]] Lanes lanes;
    [[maybe_unused]] const uint8_t* from = nullptr;
    [[maybe_unused]] const Sequence* hashingEnd = nullptr;
    if constexpr (hashing) {
        std::memcpy(&lanes, stripes->lanes, sizeof lanes);
        from = stripes->from;
        hashingEnd = batch + stripes->count;
    }
    for (Sequence* next = batch; next != updatingEnd; ++next) {
        *next = sequence_next<bmi2, checked, false>(work, in, states);
        if constexpr (hashing) {
            if (next < hashingEnd) {
                Lanes input;
                std::memcpy(&input, from, sizeof input);
                unzst_detail::xxh64_round(lanes, input);
                from += sizeof input;
            }
        }
    }
    if (ends) *updatingEnd = sequence_next<bmi2, checked, true>(work, in, states);
    if constexpr (hashing) {
        std::memcpy(stripes->lanes, &lanes, sizeof lanes);
        stripes->from = from;
    }
    reader.in = in;
    reader.states = states;
    BatchSums sums{0, 0};
    for (const Sequence* next = batch; next != batch + count; ++next) {
        sums.literals += next->literalLength;
        sums.output += next->literalLength + next->matchLength;
    }
    return sums;
}

// A sequence reads at most 89 bits: while the stream holds 12 bytes for each sequence of a batch
// beyond the 8 bytes loaded, its reloads need not check where the stream starts.
template <bool bmi2, bool hashing>
[[gnu::always_inline]] inline BatchSums batch_body(const Work& work, SequenceReader& reader, Sequence* batch,
                                                   size_t count, bool ends, Stripes* stripes) {
    if (size_t(reader.in.ptr - reader.in.start) >= 12 * count + 8)
        return batch_loop<bmi2, false, hashing>(work, reader, batch, count, ends, stripes);
    return batch_loop<bmi2, true, hashing>(work, reader, batch, count, ends, stripes);
}

// Out of line, so that the registers are allocated for this loop alone, over the function as one
// region: GCC's allocation by loops spills the stream's place to memory, on the path that each
// sequence waits for. (Clang has no such option.)
#if defined(__clang__)
#define UNZST_BATCH_ALLOCATION
#else
#define UNZST_BATCH_ALLOCATION gnu::optimize("ira-region=one")
#endif

[[gnu::noinline, UNZST_BATCH_ALLOCATION]] BatchSums batch_plain(const Work& work, SequenceReader& reader,
                                                                 Sequence* batch, size_t count, bool ends) {
    return batch_body<false, false>(work, reader, batch, count, ends, nullptr);
}

[[gnu::noinline, gnu::target("bmi2"), UNZST_BATCH_ALLOCATION]] BatchSums batch_bmi2(const Work& work,
                                                                                    SequenceReader& reader,
                                                                                    Sequence* batch, size_t count,
                                                                                    bool ends) {
    return batch_body<true, false>(work, reader, batch, count, ends, nullptr);
}

// The batch loop that hashes as it goes (see Stripes).
using HashingBatch = BatchSums (*)(const Work&, SequenceReader&, Sequence*, size_t, bool, Stripes&);

#if defined(__x86_64__)
// With AVX-512 the four lanes take one register and each step of theirs three instructions.
[[gnu::noinline, gnu::target("bmi2,avx512f,avx512vl,avx512dq"), UNZST_BATCH_ALLOCATION]] BatchSums batch_avx512(
    const Work& work, SequenceReader& reader, Sequence* batch, size_t count, bool ends, Stripes& stripes) {
    return batch_body<true, true>(work, reader, batch, count, ends, &stripes);
}

// With AVX2 alone the 64-bit multiplications are made of 32-bit ones: more instructions, which
// the loop still has room for.
[[gnu::noinline, gnu::target("bmi2,avx2"), UNZST_BATCH_ALLOCATION]] BatchSums batch_avx2(
    const Work& work, SequenceReader& reader, Sequence* batch, size_t count, bool ends, Stripes& stripes) {
    return batch_body<true, true>(work, reader, batch, count, ends, &stripes);
}
#endif

// The hashing batch loop this processor runs, or null when the output is hashed after each block.
HashingBatch hashing_batch() {
#if defined(__x86_64__)
    static const HashingBatch chosen = []() -> HashingBatch {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("bmi2")) return nullptr;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512dq"))
            return batch_avx512;
        return __builtin_cpu_supports("avx2") ? batch_avx2 : nullptr;
    }();
    return chosen;
#else
    return nullptr;
#endif
}

// Decodes the sequences in [at, end) and executes them into `out`, which may grow to `limit`;
// matches may reach back to `lowest`. Returns the bytes produced or -1.
//
// Copies run over their ends: the window and the literals have slack behind them, and literals
// are read in place from the input only when enough input follows them.
template <bool bmi2>
[[gnu::always_inline]] inline int64_t sequences_body(Work& work, const uint8_t* at, const uint8_t* end, size_t count,
                                                     const uint8_t* literals, const uint8_t* literalsEnd,
                                                     uint8_t* out, const uint8_t* limit, const uint8_t* lowest,
                                                     Stripes* stripes) {
    uint8_t* const first = out;
    if (at == end || end[-1] == 0) return -1;
    BackBits opening;
    opening.init(at, size_t(end - at));
    uint64_t openingBits = 0;
    std::memcpy(&openingBits, opening.ptr, std::min<size_t>(8, size_t(end - at)));
    SequenceReader reader{{opening.start, opening.ptr, openingBits, opening.used}, {}};
    SequenceBits& in = reader.in;
    reader.states.ll = uint32_t(in.read(work.tables[0].log));
    reader.states.of = uint32_t(in.read(work.tables[1].log));
    reader.states.ml = uint32_t(in.read(work.tables[2].log));
    Repeats repeats{work.repeats[0], work.repeats[1], work.repeats[2]};
    Sequence batch[sequenceBatch];
    for (size_t left = count; left > 0;) {
        const size_t taken = std::min(left, sequenceBatch);
        Sequence* const batchEnd = batch + taken;
        BatchSums sums;
        if (stripes) {
            // Only the output before `out` is final.
            stripes->count = std::min(taken - (taken == left ? 1 : 0), size_t(out - stripes->from) / 32);
            sums = hashing_batch()(work, reader, batch, taken, taken == left, *stripes);
        } else {
            sums = bmi2 ? batch_bmi2(work, reader, batch, taken, taken == left)
                        : batch_plain(work, reader, batch, taken, taken == left);
        }
        left -= taken;
        if (sums.literals > size_t(literalsEnd - literals) || sums.output > size_t(limit - out)) return -1;

        for (const Sequence* next = batch; next != batchEnd; ++next) {
            const size_t literalLength = next->literalLength, matchLength = next->matchLength;
            const size_t offset = repeats.take(next->offsetValue, literalLength == 0);
            short_copy<16>(out, literals, literalLength);
            literals += literalLength;
            out += literalLength;
            // An offset of 0 wraps around and fails here too.
            if (offset - 1 >= size_t(out - lowest)) return -1;
            match_copy(out, offset, matchLength);
            out += matchLength;
        }
    }
    in.reload();
    if (!in.finished()) return -1;
    const size_t rest = size_t(literalsEnd - literals);
    if (rest > size_t(limit - out)) return -1;
    std::memcpy(out, literals, rest);
    out += rest;
    work.repeats[0] = repeats.first;
    work.repeats[1] = repeats.second;
    work.repeats[2] = repeats.third;
    return out - first;
}

// The loop compiled twice: with BMI2 its many variable shifts take one plain instruction each.
int64_t sequences_plain(Work& work, const uint8_t* at, const uint8_t* end, size_t count, const uint8_t* literals,
                        const uint8_t* literalsEnd, uint8_t* out, const uint8_t* limit, const uint8_t* lowest,
                        Stripes* stripes) {
    return sequences_body<false>(work, at, end, count, literals, literalsEnd, out, limit, lowest, stripes);
}

[[gnu::target("bmi2")]] int64_t sequences_bmi2(Work& work, const uint8_t* at, const uint8_t* end, size_t count,
                                              const uint8_t* literals, const uint8_t* literalsEnd, uint8_t* out,
                                              const uint8_t* limit, const uint8_t* lowest, Stripes* stripes) {
    return sequences_body<true>(work, at, end, count, literals, literalsEnd, out, limit, lowest, stripes);
}

int64_t sequences_run(Work& work, const uint8_t* at, const uint8_t* end, size_t count, const uint8_t* literals,
                      const uint8_t* literalsEnd, uint8_t* out, const uint8_t* limit, const uint8_t* lowest,
                      Stripes* stripes) {
    static const bool bmi2 = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2"));
    return (bmi2 ? sequences_bmi2 : sequences_plain)(work, at, end, count, literals, literalsEnd, out, limit, lowest,
                                                     stripes);
}

// Decodes one compressed block of `size` bytes into `out`, producing at most `blockMax` bytes.
// Returns the bytes produced or -1.
int64_t block_decode(Work& work, const uint8_t* block, size_t size, const uint8_t* inputEnd, uint8_t* out,
                     const uint8_t* lowest, size_t blockMax, Stripes* stripes) {
    const uint8_t* literals;
    size_t literalCount;
    const size_t used = literals_read(work, block, size, inputEnd, literals, literalCount);
    if (used == 0 || used == size) return -1;
    const uint8_t* at = block + used;
    const uint8_t* const end = block + size;
    size_t count = *at++;
    if (count >= 128) {
        if (count == 255) {
            if (end - at < 2) return -1;
            count = load16(at) + 0x7F00;
            at += 2;
        } else {
            if (at == end) return -1;
            count = ((count - 128) << 8) + *at++;
        }
    }
    if (count == 0) {
        if (at != end || literalCount > blockMax) return -1;
        std::memcpy(out, literals, literalCount);
        return int64_t(literalCount);
    }
    if (at == end) return -1;
    const unsigned modes = *at++;
    if (modes & 3) return -1;
    if (!table_set(work, 0, modes >> 6, at, end) || !table_set(work, 1, (modes >> 4) & 3, at, end) ||
        !table_set(work, 2, (modes >> 2) & 3, at, end))
        return -1;
    return sequences_run(work, at, end, count, literals, literals + literalCount, out, out + blockMax, lowest,
                         stripes);
}

struct Free {
    void operator()(void* memory) const { std::free(memory); }
};

// The frame loop: every frame of the input in turn, each block's output to the sink.
int64_t frames(const uint8_t* source, size_t length, unzst_sink sink, void* context) {
    static constexpr uint8_t D[4] = {0, 1, 2, 4};  // Dictionary_ID field sizes by flag
    if (length == 0) return -1;  // not even a frame header
    std::unique_ptr<Work, Free> work(static_cast<Work*>(std::calloc(1, sizeof(Work))));
    if (!work) return -1;
    std::unique_ptr<uint8_t, Free> window;
    size_t allocated = 0;
    const uint8_t* const inputEnd = source + length;
    const uint8_t* at = source;
    int64_t total = 0;
    while (at != inputEnd) {
        const size_t left = size_t(inputEnd - at);
        if (left < 5) return -1;
        const uint32_t magic = load32(at);
        if ((magic & 0xFFFFFFF0) == 0x184D2A50) {
            if (left < 8 || load32(at + 4) > left - 8) return -1;
            at += 8 + size_t(load32(at + 4));
            continue;
        }
        if (magic != 0xFD2FB528) return -1;
        const unsigned descriptor = at[4];
        if (descriptor & 8) return -1;
        const bool single = descriptor & 0x20;
        const bool checksum = descriptor & 4;
        const unsigned dictionaryBytes = D[descriptor & 3];
        const unsigned sizeFlag = descriptor >> 6;
        const unsigned sizeBytes = sizeFlag == 0 ? (single ? 1 : 0) : 1u << sizeFlag;
        const size_t headerSize = 5 + (single ? 0 : 1) + dictionaryBytes + sizeBytes;
        if (headerSize > left) return -1;
        const uint8_t* field = at + 5;
        uint64_t windowSize = 0;
        if (!single) {
            const unsigned exponent = *field >> 3, mantissa = *field & 7;
            const uint64_t base = uint64_t(1) << (10 + exponent);
            windowSize = base + (base / 8) * mantissa;
            ++field;
        }
        for (unsigned i = 0; i < dictionaryBytes; ++i)
            if (*field++ != 0) return -1;
        uint64_t contentSize = 0;
        switch (sizeBytes) {
        case 1: contentSize = *field; break;
        case 2: contentSize = load16(field) + 256u; break;
        case 4: contentSize = load32(field); break;
        case 8: contentSize = load64(field); break;
        }
        if (single) windowSize = contentSize;
        if (windowSize > maxWindowSize) return -1;
        at += headerSize;
        // No block may produce more than the window holds, as libzstd requires.
        const size_t blockMax = size_t(std::min<uint64_t>(windowSize, maxBlockSize));
        unzst_xxh64_state hash;
        if (checksum) unzst_xxh64_reset(&hash, 0);

        const size_t history = std::max<size_t>(windowSize, minimumHistory);
        const size_t capacity = history + std::max<size_t>(windowSize, minimumRoom);
        if (capacity + slack > allocated) {
            window.reset();
            allocated = 0;
            window.reset(static_cast<uint8_t*>(std::malloc(capacity + slack)));
            if (!window) return -1;
            allocated = capacity + slack;
        }
        uint8_t* const buffer = window.get();
        uint8_t* out = buffer;
        // With `hashing`, the sequence loop hashes whole stripes of finished output, the rest of
        // each block's whole stripes are hashed after it, and the last bytes at the frame's end:
        // every update is then of whole stripes, and `stripes.from` is the hash's place.
        Stripes stripes;
        Stripes* const hashing = checksum && hashing_batch() ? &stripes : nullptr;
        stripes.from = out;
        uint64_t produced = 0;
        work->huffmanLog = 0;
        work->tablesSet = 0;
        work->repeats[0] = 1;
        work->repeats[1] = 4;
        work->repeats[2] = 8;

        for (bool last = false; !last;) {
            if (inputEnd - at < 3) return -1;
            const uint32_t header = load24(at);
            at += 3;
            last = header & 1;
            const unsigned type = (header >> 1) & 3;
            const size_t size = header >> 3;
            if (type == 3 || size > blockMax) return -1;
            const size_t content = type == 1 ? 1 : size;
            if (content > size_t(inputEnd - at)) return -1;
            if (capacity - size_t(out - buffer) < maxBlockSize) {
                const uint8_t* const kept = out - history;
                std::memmove(buffer, kept, history);
                if (hashing) stripes.from -= kept - buffer;
                out = buffer + history;
            }
            int64_t made;
            if (type == 0) {
                std::memcpy(out, at, size);
                made = int64_t(size);
            } else if (type == 1) {
                std::memset(out, *at, size);
                made = int64_t(size);
            } else {
                if (size == 0) return -1;
                const uint8_t* lowest = out - std::min<uint64_t>(history, produced);
                const uint8_t* const hashedFrom = stripes.from;
                if (hashing) std::memcpy(stripes.lanes, hash.lanes, sizeof stripes.lanes);
                made = block_decode(*work, at, size, inputEnd, out, lowest, blockMax, hashing);
                if (made < 0) return -1;
                if (hashing) {
                    std::memcpy(hash.lanes, stripes.lanes, sizeof hash.lanes);
                    hash.length += uint64_t(stripes.from - hashedFrom);
                }
            }
            at += content;
            if (made == 0) continue;
            const uint8_t* piece = out;
            out += made;
            produced += uint64_t(made);
            total += made;
            if (hashing) {
                const size_t whole = size_t(out - stripes.from) & ~size_t(31);
                unzst_xxh64_update(&hash, stripes.from, whole);
                stripes.from += whole;
            } else if (checksum) {
                unzst_xxh64_update(&hash, piece, size_t(made));
            }
            if (sink(context, piece, size_t(made)) != 0) return total;
        }
        if (sizeBytes != 0 && produced != contentSize) return -1;
        if (checksum) {
            // The low 32 bits of the content's XXH64: a damaged frame is refused, not read.
            if (inputEnd - at < 4) return -1;
            if (hashing) unzst_xxh64_update(&hash, stripes.from, size_t(out - stripes.from));
            if (load32(at) != uint32_t(unzst_xxh64_digest(&hash))) return -1;
            at += 4;
        }
    }
    return total;
}

}  // namespace

extern "C" int64_t unzst(const uint8_t* source, size_t length, unzst_sink sink, void* context) {
    return frames(source, length, sink, context);
}
