/*
 * Admits an attachment's bytes only when their count and SHA-256 digest match its reference.
 */
#include "BrivelCore/Dispatch/ChatFile.hpp"

#include "BrivelCore/Foundation/Errors.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace brivel {

namespace {

Data sha256(const Data& bytes) {
    // The buffer starts at OpenSSL's largest digest size and is cut to the length written, 32
    // bytes for SHA-256.
    Data digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    digest.resize(length);
    return digest;
}

}  // namespace

ChatFile::ChatFile(ChatAttachment ref, Data bytes) : ref(std::move(ref)), bytes(std::move(bytes)) {
    // The parameters hide the members of the same name and are already moved from, so the check
    // must go through `this->`. A wrong size skips the hashing.
    if (static_cast<std::int64_t>(this->bytes.size()) != this->ref.size || sha256(this->bytes) != this->ref.checksum) {
        throw ClientError("附件校验失败，请重新添加。");
    }
}

}  // namespace brivel
