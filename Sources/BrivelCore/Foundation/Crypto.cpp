#include "BrivelCore/Foundation/Crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

#include "BrivelCore/Foundation/Held.hpp"

namespace brivel::Crypto {

namespace {

using Context = Held<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;  // freeing wipes the key schedule

bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// libcrypto wants a pointer even for no bytes.
const std::uint8_t* pointer(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

}  // namespace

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

SHA256Digest sha256(std::string_view bytes) { return sha256(Crypto::bytes(bytes)); }

SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (!fitsInt(key.size()) ||
        HMAC(EVP_sha256(), pointer(key), static_cast<int>(key.size()), pointer(message), message.size(), digest.data(),
             &length) == nullptr ||
        length != digest.size()) {
        throw std::runtime_error("HMAC-SHA256 is not available");
    }
    return digest;
}

SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::string_view message) {
    return hmacSHA256(key, bytes(message));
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

void randomBytes(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t part = std::min<std::size_t>(bytes.size(), INT_MAX);
        if (RAND_bytes(bytes.data(), static_cast<int>(part)) != 1) throw std::runtime_error("no random bytes available");
        bytes = bytes.subspan(part);
    }
}

Data randomBytes(std::size_t count) {
    Data bytes(count);
    randomBytes(std::span(bytes));
    return bytes;
}

void wipe(std::span<std::uint8_t> bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

namespace AESGCM {

std::optional<Data> seal(Key key, Nonce nonce, std::span<const std::uint8_t> plaintext,
                         std::span<const std::uint8_t> associated) {
    if (!fitsInt(plaintext.size()) || !fitsInt(associated.size())) return std::nullopt;
    const Context context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    Data box(nonceSize + plaintext.size() + tagSize);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    std::uint8_t* const ciphertext = box.data() + nonceSize;
    int length = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        return std::nullopt;
    }
    if (!associated.empty() &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1) {
        return std::nullopt;
    }
    int written = 0;
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(context.get(), ciphertext, &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
            return std::nullopt;
        written = length;
    }
    // The stream mode leaves nothing for the final call to write; it only completes the tag.
    std::array<std::uint8_t, tagSize> rest{};
    if (EVP_EncryptFinal_ex(context.get(), rest.data(), &length) != 1 || length != 0) return std::nullopt;
    if (static_cast<std::size_t>(written) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                            box.data() + nonceSize + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return box;
}

std::optional<Data> seal(Key key, std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated) {
    std::array<std::uint8_t, nonceSize> nonce{};
    randomBytes(nonce);
    return seal(key, Nonce(nonce), plaintext, associated);
}

std::optional<Data> open(Key key, std::span<const std::uint8_t> combined, std::span<const std::uint8_t> associated) {
    if (combined.size() < nonceSize + tagSize || !fitsInt(combined.size()) || !fitsInt(associated.size()))
        return std::nullopt;
    const std::span<const std::uint8_t> nonce = combined.first(nonceSize);
    const std::span<const std::uint8_t> ciphertext = combined.subspan(nonceSize, combined.size() - nonceSize - tagSize);
    // libcrypto's control call takes the expected tag through a non-const pointer; it only reads it.
    std::array<std::uint8_t, tagSize> tag{};
    std::copy(combined.end() - tagSize, combined.end(), tag.begin());

    const Context context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    Data plaintext(ciphertext.size());
    // A failure wipes what was decrypted so far: unauthenticated bytes never leave this function.
    const auto refuse = [&]() -> std::optional<Data> {
        wipe(std::span(plaintext));
        return std::nullopt;
    };
    int length = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        return refuse();
    }
    if (!associated.empty() &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1) {
        return refuse();
    }
    int written = 0;
    if (!ciphertext.empty()) {
        if (EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext.data(),
                              static_cast<int>(ciphertext.size())) != 1) {
            return refuse();
        }
        written = length;
    }
    std::array<std::uint8_t, tagSize> rest{};
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), rest.data(), &length) != 1 || length != 0 ||
        static_cast<std::size_t>(written) != ciphertext.size()) {
        return refuse();
    }
    return plaintext;
}

}  // namespace AESGCM

}  // namespace brivel::Crypto
