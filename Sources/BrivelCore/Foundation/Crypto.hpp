#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Digests over OpenSSL's libcrypto.
namespace brivel::Crypto {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string hexadecimal(std::span<const std::uint8_t> bytes);

}  // namespace brivel::Crypto
