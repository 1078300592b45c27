#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

// Standard Base64 with "=" padding and no line breaks.
std::string base64Encoded(std::span<const std::uint8_t> bytes);
std::string base64Encoded(std::string_view bytes);

// Strict: the standard alphabet only, the length a multiple of four with the padding in place,
// no white space or line breaks. Anything else gives nullopt.
std::optional<Data> base64Decoded(std::string_view text);

}  // namespace brivel
