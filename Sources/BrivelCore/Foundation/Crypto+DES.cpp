// Single DES is only in OpenSSL 3's legacy provider for the EVP interface; the old block
// function still works without it and is the one used here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>

#include "BrivelCore/Foundation/Crypto.hpp"

namespace brivel::Crypto {

std::optional<Data> desECB(std::span<const std::uint8_t, 8> key, std::span<const std::uint8_t> blocks) {
    if (blocks.size() % 8 != 0) return std::nullopt;
    DES_cblock keyBlock;
    std::memcpy(keyBlock, key.data(), 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);
    Data out(blocks.size());
    for (std::size_t at = 0; at < blocks.size(); at += 8) {
        DES_cblock in, result;
        std::memcpy(in, blocks.data() + at, 8);
        DES_ecb_encrypt(&in, &result, &schedule, DES_ENCRYPT);
        std::memcpy(out.data() + at, result, 8);
    }
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(keyBlock, sizeof keyBlock);
    return out;
}

}  // namespace brivel::Crypto
