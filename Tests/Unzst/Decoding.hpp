#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelUnzst/unzst.h"

namespace brivel::testing {

// What one call of the decoder gave: its result, the bytes the sink received and the size of
// each piece.
struct Decoded {
    int64_t result = 0;
    std::string output;
    std::vector<size_t> pieces;
};

// Decodes `input` from a heap block of exactly its size, so that the sanitizer sees any read
// past its end. The sink asks to stop after `stopAfter` pieces.
inline Decoded decode(std::string_view input, size_t stopAfter = SIZE_MAX) {
    struct Context {
        Decoded decoded;
        size_t stopAfter;
    } context{{}, stopAfter};
    const auto bytes = std::make_unique<uint8_t[]>(input.size());
    if (!input.empty()) std::memcpy(bytes.get(), input.data(), input.size());
    context.decoded.result = unzst(
        bytes.get(), input.size(),
        [](void* opaque, const uint8_t* piece, size_t count) -> int32_t {
            auto& state = *static_cast<Context*>(opaque);
            state.decoded.output.append(reinterpret_cast<const char*>(piece), count);
            state.decoded.pieces.push_back(count);
            return state.decoded.pieces.size() >= state.stopAfter ? 1 : 0;
        },
        &context);
    return context.decoded;
}

// Session-log-like JSON lines of about `size` bytes, the same for the same seed.
inline std::string jsonLines(size_t size, uint64_t seed = 1) {
    static const char* const words[] = {"the",   "file",  "test",   "build", "error", "change", "return",
                                        "value", "path",  "query",  "index", "用户",  "文件",   "测试",
                                        "数据库", "修改", "src/main.cpp", "`make`", "null", "\\n"};
    std::mt19937_64 random(seed);
    std::string text;
    for (uint64_t line = 0; text.size() < size; ++line) {
        text += R"({"timestamp":"2025-03-30T00:)" + std::to_string(10 + line % 50) + R"(:00Z","type":"response_item",)";
        text += random() % 2 ? R"("payload":{"role":"user","text":")" : R"("payload":{"role":"assistant","text":")";
        const size_t count = 1 + random() % 60;
        for (size_t i = 0; i < count; ++i) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += ' ';
        }
        text += R"("},"n":)" + std::to_string(random() % 100000) + "}\n";
    }
    return text;
}

// Bytes that do not compress, the same for the same seed.
inline std::string noise(size_t size, uint64_t seed = 2) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = char(random());
    return bytes;
}

}  // namespace brivel::testing
