#pragma once

#include "BrivelCore/Dispatch/ChatAttachment.hpp"
#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

// An attachment reference with its contents, while a file is admitted, checked or sent.
struct ChatFile {
    ChatAttachment ref;
    Data bytes;  // the file's own bytes, or the extracted text as UTF-8 for documents

    // Accepts the bytes only when their count is `ref.size` and their SHA-256 digest is
    // `ref.checksum`; otherwise throws ClientError "附件校验失败，请重新添加。".
    ChatFile(ChatAttachment ref, Data bytes);
};

}  // namespace brivel
