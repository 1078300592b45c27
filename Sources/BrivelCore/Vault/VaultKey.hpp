#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// The vault's one 256-bit key, which exists only on the user's side: the vault stores sealed
// boxes and keyed fingerprints, never the key. The user keeps it as a recovery code of 52
// Crockford Base32 symbols in 13 groups of 4. Every copy wipes its bytes when it ends.
//
// A sealed box text is standard Base64 of nonce (12 bytes), ciphertext and tag (16 bytes) of
// AES-256-GCM over the secret's UTF-8 bytes, with the record identifier's upper-case canonical
// text as associated data: a box opens only under its key and only for its record.
class VaultKey {
public:
    static constexpr std::string_view letters = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    static constexpr std::size_t size = 32;

    // A new key of 32 random bytes.
    VaultKey();
    // The key of exactly 32 raw bytes; else throws ClientError "恢复码不完整。".
    static VaultKey fromData(std::span<const std::uint8_t> data);
    // The key of a recovery code as the user typed it: any case, with white space, line breaks
    // and "-" anywhere, "O" read as "0" and "I" and "L" as "1". Throws ClientError
    // "恢复码里有不认识的字符。" for any other character outside the alphabet, and "恢复码不完整。"
    // unless exactly 52 symbols remain.
    static VaultKey fromCode(std::string_view code);

    VaultKey(const VaultKey&) = default;
    VaultKey& operator=(const VaultKey&) = default;
    ~VaultKey();

    // The 32 raw bytes, for the caller to keep; the caller wipes its copy.
    Data data() const;
    // The recovery code: 64 characters, 13 groups of 4 symbols joined by "-".
    std::string code() const;

    // The secret in a sealed box text, invalid UTF-8 replaced. Throws ClientError
    // "打不开：钥匙和保险箱不匹配。" for text that is not strict Base64, a box shorter than 28 bytes,
    // a wrong key, a wrong record or any change to the box, without saying which.
    std::string open(std::string_view text, const UUID& record) const;
    // The box text of `text` for `record`, under a fresh random nonce; throws ClientError
    // "加密失败。" when no box comes out. The vault storage seals with it.
    std::string seal(std::string_view text, const UUID& record) const;
    // The keyed fingerprint of a secret: the first 12 bytes of its HMAC-SHA256 under the key, as
    // 24 lower-case hexadecimal digits. Marks of different keys cannot be compared.
    std::string mark(std::string_view text) const;

private:
    struct Empty {};
    explicit VaultKey(Empty) {}

    std::array<std::uint8_t, size> key_{};
};

}  // namespace brivel
