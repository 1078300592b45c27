#pragma once

#include <cstdint>
#include <optional>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The token counts one agent run reported.
struct TokenUsage {
    std::int64_t input = 0;
    std::optional<std::int64_t> cached;
    std::int64_t output = 0;

    bool operator==(const TokenUsage&) const = default;
};

// {"input", "cached", "output"}; "cached" left out when absent.
Json toJson(const TokenUsage& usage);
void fromJson(const Json& json, TokenUsage& usage);

}  // namespace brivel
