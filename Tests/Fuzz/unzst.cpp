// The Zstandard decoder against libzstd: on any input both accept with the same output, or both
// refuse. Ours refuses windows over 128 MiB and dictionaries, so libzstd is held to the same
// window and a frame naming a dictionary need only be refused by ours; and ours is stricter
// about the end of a sequence bitstream (below).

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BrivelUnzst/unzst.h"

namespace {

// Output past this is not compared: a few bytes of RLE blocks stand for gigabytes.
constexpr size_t outputCap = size_t(32) << 20;

// What one decoder made of the input.
struct Result {
    bool accepted = false;
    bool capped = false;
    std::string output;
};

Result ours(const uint8_t* data, size_t size) {
    Result result;
    const int64_t made = unzst(
        data, size,
        [](void* context, const uint8_t* bytes, size_t count) -> int32_t {
            auto& state = *static_cast<Result*>(context);
            state.output.append(reinterpret_cast<const char*>(bytes), count);
            if (state.output.size() <= outputCap) return 0;
            state.capped = true;
            return 1;
        },
        &result);
    if (made >= 0 && !result.capped && size_t(made) != result.output.size()) {
        std::fprintf(stderr, "returned %lld for %zu bytes of output\n", (long long)made, result.output.size());
        std::abort();
    }
    result.accepted = made >= 0;
    return result;
}

Result peer(const uint8_t* data, size_t size) {
    Result result;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{data, size, 0};
    size_t hint = 1;
    for (;;) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        hint = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(hint)) break;
        result.output.append(buffer.data(), out.pos);
        if (result.output.size() > outputCap) {
            result.capped = true;
            break;
        }
        if (in.pos == in.size && out.pos < out.size) break;
    }
    // Accepted: every byte read and the last frame complete.
    result.accepted = !ZSTD_isError(hint) && hint == 0 && in.pos == in.size && size > 0;
    ZSTD_freeDCtx(context);
    return result;
}

// Whether a frame of the input names a dictionary (looked for in the first frame only).
bool namesDictionary(const uint8_t* data, size_t size) {
    ZSTD_frameHeader header;
    return ZSTD_getFrameHeader(&header, data, size) == 0 && header.frameType == ZSTD_frame && header.dictID != 0;
}

// Whether every frame of the input carries a content checksum (skippable frames aside).
bool checksummed(const uint8_t* data, size_t size) {
    bool any = false;
    while (size > 0) {
        ZSTD_frameHeader header;
        if (ZSTD_getFrameHeader(&header, data, size) != 0) return false;
        const size_t length = ZSTD_findFrameCompressedSize(data, size);
        if (ZSTD_isError(length)) return false;
        if (header.frameType == ZSTD_frame) {
            if (!header.checksumFlag) return false;
            any = true;
        }
        data += length;
        size -= length;
    }
    return any;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Result mine = ours(data, size);
    const Result theirs = peer(data, size);
    if (mine.capped || theirs.capped) return 0;
    if (mine.accepted && namesDictionary(data, size)) {
        std::fprintf(stderr, "accepted a frame that names a dictionary\n");
        std::abort();
    }
    if (mine.accepted != theirs.accepted) {
        if (!mine.accepted && namesDictionary(data, size)) return 0;
        // libzstd 1.5.4 does not check that a block's sequences end exactly where their bits do
        // (later releases do): ours refuses a bitstream that runs out early. Such a frame passes
        // libzstd only without a checksum, which would see the bits it made up.
        if (!mine.accepted && !checksummed(data, size)) return 0;
        std::fprintf(stderr, "unzst %s, libzstd %s\n", mine.accepted ? "accepts" : "refuses",
                     theirs.accepted ? "accepts" : "refuses");
        std::abort();
    }
    if (mine.accepted && mine.output != theirs.output) {
        std::fprintf(stderr, "accepted by both with different output (%zu and %zu bytes)\n", mine.output.size(),
                     theirs.output.size());
        std::abort();
    }
    return 0;
}
