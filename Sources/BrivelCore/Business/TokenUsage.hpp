#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// The token counts of one agent run, in one meaning for every tool: `input` counts every input
// token, cached ones included; `cached` is the part of `input` served from the prompt cache.
struct TokenUsage {
    static constexpr std::int64_t limit = 1'000'000'000;

    std::int64_t input = 0;
    std::optional<std::int64_t> cached;
    std::int64_t output = 0;

    // Nothing unless 0 ≤ input, output ≤ 1e9, input + output ≥ 1 and 0 ≤ cached ≤ input.
    static std::optional<TokenUsage> make(std::int64_t input, std::optional<std::int64_t> cached, std::int64_t output);

    // The usage object a tool reports, read by the tool's own field names; nothing when a count
    // is unusable or the checks of `make` fail.
    static std::optional<TokenUsage> read(const JsonObject* usage, Engine engine);

    std::int64_t total() const { return input + output; }
    // "1234（输入 1200，其中缓存 200，输出 34）"; an unreported cache reads "未知".
    std::string detail() const;
    // What a line of usage says when no usage was reported.
    static constexpr std::string_view unknownText = "用量未知";

    bool operator==(const TokenUsage&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("input", self.input);
        field("cached", self.cached);
        field("output", self.output);
    }
};

}  // namespace brivel
