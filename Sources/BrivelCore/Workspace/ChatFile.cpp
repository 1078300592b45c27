/*
 * Binds stored bytes to their reference; the length is compared first, so a wrong size is refused
 * without hashing.
 */
#include "BrivelCore/Workspace/ChatFile.hpp"

#include "BrivelCore/Foundation/Errors.hpp"

#include "BrivelCore/Foundation/Crypto.hpp"

#include <algorithm>
#include <utility>

namespace brivel {

ChatFile::ChatFile(ChatAttachment ref, Data bytes) : ref(std::move(ref)), bytes(std::move(bytes)) {
    // `this->` is needed: the parameters of the same names are already moved from.
    if (static_cast<std::int64_t>(this->bytes.size()) != this->ref.size || !std::ranges::equal(Crypto::sha256(this->bytes), this->ref.checksum)) {
        throw ClientError("附件校验失败，请重新添加。");
    }
}

}  // namespace brivel
