#include "BrivelCore/Foundation/Crypto.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace brivel::Crypto {

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    SHA256Digest digest{};
    unsigned int length = 0;
    // Fails only when libcrypto cannot provide SHA-256 at all, which no caller can work around.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return digest;
}

SHA256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string hexadecimal(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace brivel::Crypto
