#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"

namespace brivel {

struct RunFile;

// An attachment reference with its contents, while a file is admitted, checked or sent.
struct ChatFile {
    ChatAttachment ref;
    Data bytes;  // the file's own bytes, or the extracted text as UTF-8 for documents

    // Accepts the bytes only when their count is `ref.size` and their SHA-256 digest is
    // `ref.checksum`; otherwise throws ClientError "附件校验失败，请重新添加。".
    ChatFile(ChatAttachment ref, Data bytes);

    // Admits a file given by name and content: a PNG, JPEG or GIF picture, an MP4, MOV or M4V
    // video, a Word document or a text PDF (both kept as their UTF-8 text), or a UTF-8 text file,
    // under a fresh id. Credential-like names are refused before the content is looked at. Throws
    // ClientError with the sentence for what is wrong. A PDF's text is read within a bound of time
    // and memory (one that takes longer is refused as unreadable); a cancellation stops reading a
    // PDF or a Word document and throws CancellationError.
    ChatFile(std::string name, Data data, const Cancellation& cancellation = {});
    // Admits a local file the user picked: a regular file, no link, at most 32 MiB for a video and
    // 8 MiB otherwise, never read beyond that. Failures of the file system pass on.
    explicit ChatFile(const std::filesystem::path& url, const Cancellation& cancellation = {});

    // The bytes of a picture; none for other kinds.
    std::optional<Data> imageData() const;

    // The one still picture the model is shown: a PNG or JPEG as stored, a GIF's first frame or a
    // video's cover as PNG (at most 1,280 pixels on the longer side); none for other kinds. This
    // and `forRun` are Runner/ChatFile+ModelImage.cpp.
    std::optional<Data> modelImage(const Cancellation& cancellation = {}) const;

    // The file as a run sends it, its picture made by `modelImage` when the run sends it.
    RunFile forRun() const;
};

}  // namespace brivel
