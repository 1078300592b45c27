/*
 * Turns the usage object reported by an agent tool into one checked set of counts. Each field
 * passes the same number check; the engine then decides which cache field is read and whether
 * cache counts are added to the input. The range checks of `make` come last. One unusable count
 * discards the whole usage, so a caller never gets a partly filled result.
 */
#include "BrivelCore/Business/TokenUsage.hpp"

#include <cmath>
#include <cstdlib>

namespace brivel {

namespace {

// A count is a JSON number (never a Boolean or a string) holding a whole value in 0…1e9;
// 12.0 counts as 12.
std::optional<std::int64_t> count(const Json& value) {
    if (!value.isNumber()) return std::nullopt;
    const std::string text(value.numberText());
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // `strtod` must consume the whole text; a number too large for a double comes back infinite
    // and is refused here.
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    // The range is checked before the cast below, which therefore cannot overflow.
    if (number < 0 || number > static_cast<double>(TokenUsage::limit) || std::trunc(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

}  // namespace

std::optional<TokenUsage> TokenUsage::make(std::int64_t input, std::optional<std::int64_t> cached, std::int64_t output) {
    if (input < 0 || input > limit || output < 0 || output > limit || input + output < 1) return std::nullopt;
    if (cached && (*cached < 0 || *cached > input)) return std::nullopt;
    return TokenUsage{input, cached, output};
}

std::optional<TokenUsage> TokenUsage::read(const JsonObject* usage, Engine engine) {
    if (usage == nullptr) return std::nullopt;
    const Json* inputValue = usage->find("input_tokens");
    const Json* outputValue = usage->find("output_tokens");
    const auto input = inputValue ? count(*inputValue) : std::nullopt;
    const auto output = outputValue ? count(*outputValue) : std::nullopt;
    if (!input || !output) return std::nullopt;

    std::optional<std::int64_t> cached;
    if (const Json* value = usage->find(engine == Engine::claude ? "cache_read_input_tokens" : "cached_input_tokens")) {
        cached = count(*value);
        // An absent cache field is allowed and leaves `cached` empty; a present but unusable one
        // rejects the usage.
        if (!cached) return std::nullopt;
    }
    std::int64_t allInput = *input;
    if (engine == Engine::claude) {
        // Claude Code reports cache writes and cache reads beside the fresh input.
        std::int64_t created = 0;
        if (const Json* value = usage->find("cache_creation_input_tokens")) {
            const auto number = count(*value);
            if (!number) return std::nullopt;
            created = *number;
        }
        // Fresh input 100, cache writes 50 and cache reads 200 give 350, so `cached` stays within
        // `input` as `make` demands.
        allInput += created + cached.value_or(0);
    }
    return make(allInput, cached, *output);
}

std::string TokenUsage::detail() const {
    return std::to_string(total()) + "（输入 " + std::to_string(input) + "，其中缓存 " +
           (cached ? std::to_string(*cached) : std::string("未知")) + "，输出 " + std::to_string(output) + "）";
}

}  // namespace brivel
