// Decoding speed of the project's Zstandard decoder against libzstd's streaming decoder, on the
// same 100 MB of session-log-like JSON lines compressed at level 3 with the content checksum, which
// both verify. Last line: the ratio of this decoder's time to libzstd's (below 2 means at least
// half of libzstd's throughput).

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrivelUnzst/unzst.h"
#include "Support/Recorder.hpp"
#include "Support/Random.hpp"

namespace {

// A lower bound: sessionLines stops after the line that reaches it, so the text ends with a whole
// line and is slightly longer. The code below therefore goes by the text's real size.
constexpr size_t textSize = 100'000'000;

using brivel::bench::Random;

// Lines shaped like an agent tool's session log: messages, tool calls and token counts.
std::string sessionLines() {
    // These go into a JSON string as they stand, so a word with a quote or backslash must already
    // be escaped for JSON, like the last ones here. The Chinese words bring in multi-byte text.
    static const char* const words[] = {
        "the", "to", "and", "file", "test", "function", "error", "build", "we", "is", "in", "of", "change",
        "that", "this", "should", "return", "value", "line", "run", "check", "config", "path", "module",
        "update", "fix", "add", "remove", "because", "when", "then", "database", "query", "index", "cache",
        "用户", "文件", "测试", "数据库", "修改", "问题", "结果", "需要", "已经", "可以", "我们", "项目",
        "src/main.cpp", "Sources/Core/Store.swift", "README.md", "`make test`", "std::vector<int>", "0x7f3a",
        "TODO", "null", "true", "false", "{", "}", "=>", "->", "==", "!=", "&&", "||", "\\n", "\\\""};
    static const char* const commands[] = {"ls -la src", "git status", "rg -n \\\"TODO\\\" Sources",
                                           "cmake --build build", "cat Package.swift", "sed -n 1,80p main.c"};
    constexpr size_t wordCount = sizeof words / sizeof *words;
    Random random;
    std::string text;
    text.reserve(textSize + 4096);
    char stamp[64];
    for (uint64_t line = 0; text.size() < textSize; ++line) {
        std::snprintf(stamp, sizeof stamp, "2025-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned(1 + line / 2000000 % 12),
                      unsigned(1 + line / 80000 % 28), unsigned(line / 3600 % 24), unsigned(line / 60 % 60),
                      unsigned(line % 60), unsigned(random.below(1000)));
        text += "{\"timestamp\":\"";
        text += stamp;
        // Of six equal chances three give a message, two a shell call and one a token count. Each
        // case closes the JSON object opened above and ends the line.
        switch (random.below(6)) {
        case 0:
        case 1:
        case 2: {
            const bool user = random.below(3) == 0;
            text += user ? "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\","
                           "\"content\":[{\"type\":\"input_text\",\"text\":\""
                         : "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"assistant\","
                           "\"content\":[{\"type\":\"output_text\",\"text\":\"";
            // User messages have 5 to 64 words, those of the assistant 5 to 404.
            const size_t length = 5 + random.skewed(user ? 60 : 400);
            for (size_t i = 0; i < length; ++i) {
                // About one gap in twelve is a line break in its JSON form, backslash and n. A
                // real one would split the record in two.
                if (i) text += random.below(12) == 0 ? "\\n" : " ";
                text += words[random.skewed(wordCount)];
            }
            text += "\"}]}}\n";
            break;
        }
        case 3:
        case 4:
            // The arguments are JSON text inside a JSON string, so their quotes carry a backslash
            // in the log and three in this source.
            text += "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\",\"name\":\"shell\","
                    "\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\",\\\"";
            text += commands[random.below(sizeof commands / sizeof *commands)];
            text += "\\\"],\\\"workdir\\\":\\\"/Users/dev/project\\\"}\",\"call_id\":\"call_";
            // 24 random characters, as in a real call id. They compress poorly, unlike the fixed
            // text around them.
            for (int i = 0; i < 24; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[random.below(36)];
            text += "\"}}\n";
            break;
        default:
            text += "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"input_tokens\":";
            text += std::to_string(random.below(200000));
            text += ",\"cached_input_tokens\":";
            text += std::to_string(random.below(150000));
            text += ",\"output_tokens\":";
            text += std::to_string(random.below(9000));
            text += "}}}\n";
        }
    }
    return text;
}

// The original text and its compressed form; the text is what the decoded output is checked
// against and the size that speeds refer to.
struct Data {
    std::string text;
    std::string compressed;
};

const Data& data() {
    static const Data made = [] {
        Data result;
        result.text = sessionLines();
        // The bound is the largest size compression can need, so it cannot fail for want of room.
        // The string is cut to the real size further down.
        result.compressed.resize(ZSTD_compressBound(result.text.size()));
        // With the content checksum, as the zstd tool and the agent tools write their logs: both
        // decoders then verify it.
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // The settings stay with the context and have to be made before ZSTD_compress2, which
        // reads them from there.
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        const size_t size = ZSTD_compress2(context, result.compressed.data(), result.compressed.size(),
                                           result.text.data(), result.text.size());
        ZSTD_freeCCtx(context);
        // The size doubles as an error code. It is a plain number, so it can still be checked
        // after the context is freed.
        if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
        // Byte 4 is the frame header descriptor, right behind the four-byte magic number, and its
        // bit of value 4 marks a content checksum. Without it neither decoder would have a
        // checksum to verify and the timings would mean something else.
        if ((static_cast<unsigned char>(result.compressed[4]) & 4) == 0) throw std::runtime_error("no content checksum");
        result.compressed.resize(size);
        return result;
    }();
    return made;
}

const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Receives decoded pieces and only adds up their sizes, so next to nothing but the decoder is
// timed. The context must point to a size_t.
int32_t countOnly(void* context, const uint8_t*, size_t count) {
    *static_cast<size_t*>(context) += count;
    return 0;
}

// State carried from piece to piece: position is where the next one belongs in the text, and same
// stays false once a piece has differed.
struct Compare {
    const std::string* text;
    size_t position = 0;
    bool same = true;
};

int32_t compare(void* context, const uint8_t* piece, size_t count) {
    auto& state = *static_cast<Compare*>(context);
    // The order matters: the length is checked before memcmp reads the text. With 10 bytes of
    // text, position 8 and a piece of 4, 12 is more than 10, so same turns false and nothing is
    // read past the end.
    state.same = state.same && state.position + count <= state.text->size() &&
                 std::memcmp(state.text->data() + state.position, piece, count) == 0;
    // Moves on after a mismatch too, so position ends as the total number of bytes delivered.
    state.position += count;
    return 0;
}

// Decodes the whole input in one call, with the output handed to countOnly. The result is the
// decoded length, and any other value than the text's size marks the benchmark as failed.
void unzstDecode(benchmark::State& state) {
    const Data& input = data();
    for (auto _ : state) {
        size_t total = 0;
        const int64_t result = unzst(bytes(input.compressed), input.compressed.size(), countOnly, &total);
        benchmark::DoNotOptimize(total);
        if (result != int64_t(input.text.size())) state.SkipWithError("unzst failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * input.text.size()));
}

void libzstdDecode(benchmark::State& state) {
    const Data& input = data();
    ZSTD_DStream* stream = ZSTD_createDStream();
    // One buffer of the size the library recommends, overwritten on each pass. The output is
    // thrown away, as on the other side.
    std::vector<uint8_t> output(ZSTD_DStreamOutSize());
    for (auto _ : state) {
        // Makes the stream ready for a new frame but keeps its memory, so iterations don't pay for
        // creating it again.
        ZSTD_DCtx_reset(stream, ZSTD_reset_session_only);
        ZSTD_inBuffer in{input.compressed.data(), input.compressed.size(), 0};
        size_t total = 0;
        // Any value but 0 would do to enter the loop. The library returns 0 once the frame is
        // decoded and fully written out.
        size_t status = 1;
        while (status != 0) {
            // The output starts afresh on each pass, while in is declared outside the loop because
            // its position records how much has been read.
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            status = ZSTD_decompressStream(stream, &out, &in);
            if (ZSTD_isError(status)) {
                state.SkipWithError(ZSTD_getErrorName(status));
                break;
            }
            total += out.pos;
        }
        benchmark::DoNotOptimize(total);
    }
    ZSTD_freeDStream(stream);
    state.SetBytesProcessed(int64_t(state.iterations() * input.text.size()));
}

// The function names are the keys main looks the times up by.
BENCHMARK(unzstDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(libzstdDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    const Data& input = data();
    Compare check{&input.text};
    // Checks the output against the text before anything is timed, since the benchmark itself
    // looks only at the length.
    const int64_t decoded = unzst(bytes(input.compressed), input.compressed.size(), compare, &check);
    // All three checks are needed: output that stops early but matches so far leaves same true,
    // and only position shows that bytes are missing.
    if (decoded != int64_t(input.text.size()) || !check.same || check.position != input.text.size()) {
        std::fprintf(stderr, "bench_unzst: the decoder's output differs from the original text\n");
        return 1;
    }
    std::printf("input: %.1f MB of JSON lines, %.1f MB at level 3\n", double(input.text.size()) / 1e6,
                double(input.compressed.size()) / 1e6);
    std::fflush(stdout);

    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    // A benchmark that did not run reads as 0 here and ends the program with 1 below.
    const double ours = recorder.times["unzstDecode"];
    const double theirs = recorder.times["libzstdDecode"];
    if (ours <= 0 || theirs <= 0) return 1;
    // Bytes / 1e3 / milliseconds is MB/s: 100,000,000 bytes in 100 ms are 1,000 MB/s. Both speeds
    // count decoded bytes, not compressed ones.
    std::printf("unzst: %.0f MB/s, libzstd: %.0f MB/s\n", double(input.text.size()) / 1e3 / ours,
                double(input.text.size()) / 1e3 / theirs);
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
