#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Data.hpp"

// Digests, keyed digests, authenticated encryption and random bytes over OpenSSL's libcrypto.
// Nothing here logs or keeps what it is given; callers wipe their own key bytes with wipe().
namespace brivel::Crypto {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view bytes);

// HMAC-SHA256 of `message` under `key` (any length).
SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::string_view message);

// Lower-case hexadecimal digits, two per byte.
std::string hexadecimal(std::span<const std::uint8_t> bytes);

// Fills `bytes` from libcrypto's generator, which the kernel's random source seeds. Throws
// std::runtime_error when the generator cannot deliver.
void randomBytes(std::span<std::uint8_t> bytes);
Data randomBytes(std::size_t count);

// Overwrites the bytes with zeros in a way the compiler cannot leave out.
void wipe(std::span<std::uint8_t> bytes);
void wipe(std::string& text);

// AES-256 in Galois/Counter mode with a 12-byte nonce and a 16-byte tag. The combined form is
// nonce, ciphertext (as long as the plaintext), tag.
namespace AESGCM {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

using Key = std::span<const std::uint8_t, keySize>;
using Nonce = std::span<const std::uint8_t, nonceSize>;

// The combined form of `plaintext` sealed with `nonce` and authenticated together with
// `associated`; absent when libcrypto refuses the operation.
std::optional<Data> seal(Key key, Nonce nonce, std::span<const std::uint8_t> plaintext,
                         std::span<const std::uint8_t> associated);
// The same under a fresh random nonce, as every seal with one key must have.
std::optional<Data> seal(Key key, std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated);

// The plaintext of a combined box; absent when the box is shorter than nonce and tag, or when
// the key, the associated data or any byte of the box is not the one it was sealed with.
std::optional<Data> open(Key key, std::span<const std::uint8_t> combined, std::span<const std::uint8_t> associated);

}  // namespace AESGCM

// Single DES in ECB mode without padding, as the remote frame buffer protocol's password check
// needs it (and nothing else should); absent when the input is not whole 8-byte blocks or
// libcrypto refuses.
std::optional<Data> desECB(std::span<const std::uint8_t, 8> key, std::span<const std::uint8_t> blocks);

// The bytes of a text, as libcrypto takes them.
inline std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace brivel::Crypto
