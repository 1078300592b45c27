/*
 * Admits a file to the chat: checks it, turns it into the bytes to keep and fills in the reference
 * that describes them. A path is checked and read first, then handed to the constructor that takes
 * a name and data, so both ways in meet the same rules. Videos and pictures keep their bytes, Word
 * and PDF files are reduced to their text, and anything else must be UTF-8 text. Whatever is
 * refused throws, so a constructed ChatFile has passed every check.
 */
#include "BrivelCore/Workspace/ChatFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "BrivelCore/Dispatch/DocxText.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/ImageSource.hpp"
#include "BrivelCore/Foundation/PdfDocument.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// In bytes: 32 × 1,048,576 here and 8 × 1,048,576 below. The messages further down repeat these
// figures and the page limit, so change them together.
constexpr std::int64_t videoLimit = 33'554'432;
constexpr std::int64_t fileLimit = 8'388'608;
constexpr std::int64_t sideLimit = 16'000;
constexpr std::int64_t areaLimit = 40'000'000;
constexpr int pageLimit = 100;
// A text PDF of 100 pages reads in well under a second; one that takes this long asks poppler
// for work out of all proportion to its size.
constexpr std::chrono::milliseconds pdfTime{10'000};

constexpr std::string_view notLocal = "请选择本地文件。";
constexpr std::string_view pickedTooLarge = "视频限 32 MB，其他普通文件限 8 MB。";
constexpr std::string_view refusedFile = "文件为空、超过大小限制 或可能是凭证，请检查后重新选择。";
constexpr std::string_view badVideo = "请选择有效的 MP4、MOV 或 M4V 视频。";
constexpr std::string_view badPicture = "图片损坏或分辨率过大。";
constexpr std::string_view badPdf = "PDF 加密、超过 100 页或无可提取文字，请改发页面截图。";
constexpr std::string_view acceptedKinds =
    "支持 Word（.docx）、文字型 PDF、PNG、JPEG、GIF、MP4、MOV、M4V、UTF-8 文本和源码。";

constexpr std::array<std::string_view, 3> videoExtensions = {"mp4", "mov", "m4v"};
// The box types accepted at the start of a video file.
constexpr std::array<std::string_view, 5> videoBoxes = {"ftyp", "moov", "mdat", "wide", "free"};
constexpr std::array<std::string_view, 3> credentialNames = {"auth.json", "id_rsa", "id_ed25519"};
constexpr std::array<std::string_view, 4> credentialExtensions = {"pem", "key", "p12", "pfx"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

// Expects both arguments in lower case. ".env.local" and "server.pem" match, "environment.txt"
// does not.
bool credentialLike(std::string_view lower, std::string_view extension) {
    return lower == ".env" || lower.starts_with(".env.") || oneOf(credentialNames, lower) ||
           oneOf(credentialExtensions, extension);
}

// The name must be a single path component that shows on one line: no slash, no line break or
// other control character.
bool badName(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return true;
    return std::ranges::any_of(Text::codePoints(name), Text::isControl);
}

// O_NOFOLLOW makes the open fail if the last path component is a symbolic link, even one put there
// after the caller's check.
Data readPicked(const std::filesystem::path& url, std::int64_t limit) {
    FileDescriptor descriptor(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const auto failure = [&](int code) {
        throw std::filesystem::filesystem_error("cannot read the file", url, std::error_code(code, std::generic_category()));
    };
    if (!descriptor) failure(errno);
    Data bytes;
    // One byte past the limit is enough to show that a file has grown since its size was taken;
    // the size check on the data then refuses it without the rest being read.
    const auto most = static_cast<std::size_t>(limit) + 1;
    std::array<std::uint8_t, 65'536> buffer;
    while (bytes.size() < most) {
        const ssize_t count = ::read(descriptor.get(), buffer.data(), std::min(buffer.size(), most - bytes.size()));
        if (count < 0) {
            // A signal interrupted the read before any byte came; trying again loses nothing.
            if (errno == EINTR) continue;
            failure(errno);
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
    }
    return bytes;  // the descriptor closes here; a failed close loses nothing already read
}

}  // namespace

// The lambda does the path checks before any member exists, then delegates its finished ChatFile
// to the move or copy constructor.
ChatFile::ChatFile(const std::filesystem::path& url, const Cancellation& cancellation) : ChatFile([&] {
    const std::string name = url.filename().string();
    if (url.empty() || name.empty() || url.string().ends_with('/')) throw ClientError(std::string(notLocal));
    std::error_code error;
    if (std::filesystem::is_directory(url, error)) throw ClientError(std::string(notLocal));
    const std::int64_t limit = oneOf(videoExtensions, lowercasedPathExtension(name)) ? videoLimit : fileLimit;

    // Looks at the path itself without following a link, so links, pipes and devices are refused
    // before an open that could block.
    const auto status = std::filesystem::symlink_status(url, error);
    if (error) throw std::filesystem::filesystem_error("cannot read the file's attributes", url, error);
    if (!std::filesystem::is_regular_file(status)) throw ClientError(std::string(pickedTooLarge));
    // Refuses a large file before reading it; the data's own size is checked again afterwards.
    const auto size = std::filesystem::file_size(url, error);
    if (error || size > static_cast<std::uintmax_t>(limit)) throw ClientError(std::string(pickedTooLarge));
    return ChatFile(name, readPicked(url, limit), cancellation);
}()) {}

ChatFile::ChatFile(std::string name, Data data, const Cancellation& cancellation) {
    const std::string lower = Text::lowercased(name);
    const std::string extension = lowercasedPathExtension(lower);
    const bool video = oneOf(videoExtensions, extension);
    const auto size = static_cast<std::int64_t>(data.size());
    // One message covers all four causes. This runs before any content is parsed, so the parsers
    // below get neither empty nor oversized data.
    if (data.empty() || size > (video ? videoLimit : fileLimit) || badName(name) || credentialLike(lower, extension)) {
        throw ClientError(std::string(refusedFile));
    }

    ref.name = std::move(name);
    // The order of the branches decides the kind. Videos and Word files go by name, pictures by
    // content, and only then PDF by name, so a picture called "scan.pdf" is admitted as a picture.
    if (video) {
        if (data.size() < 12) throw ClientError(std::string(badVideo));
        // An MP4 or MOV file opens with a box: four bytes of size, then four of type, here bytes 4
        // to 7. The length check above keeps this read inside the data.
        const std::string box = Text::repairedUTF8(std::string_view(reinterpret_cast<const char*>(&data[4]), 4));
        if (!oneOf(videoBoxes, box)) throw ClientError(std::string(badVideo));
        ref.motion = ChatAttachment::Motion::video;
        bytes = std::move(data);
    } else if (lower.ends_with(".docx")) {
        bytes = DocxText::extract(data, cancellation);
    } else if (const auto picture = ImageSource::properties(data)) {
        // The sides are checked before the product, which therefore can't overflow. 8,000 × 5,000
        // is exactly 40,000,000 and fits; 8,001 × 5,000 does not.
        const bool fits = picture->width && picture->height && *picture->width >= 1 && *picture->width <= sideLimit &&
                          *picture->height >= 1 && *picture->height <= sideLimit &&
                          *picture->width * *picture->height <= areaLimit;
        if (!fits || !picture->complete) throw ClientError(std::string(badPicture));
        ref.image = true;
        if (picture->format == ImageSource::Format::gif) ref.motion = ChatAttachment::Motion::gif;
        bytes = std::move(data);
    } else if (lower.ends_with(".pdf")) {
        // A text past the file limit comes back cut, just over it, for the size check to refuse.
        const auto text = PdfDocument::boundedText(data, {pageLimit, static_cast<std::size_t>(fileLimit), pdfTime}, cancellation);
        // A scanned PDF without a text layer gives only white space and is refused as well.
        if (!text || Text::trimmed(*text).empty()) throw ClientError(std::string(badPdf));
        bytes.assign(text->begin(), text->end());
    } else if (std::ranges::find(data, std::uint8_t{0}) == data.end() &&
               Text::isValidUTF8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
        bytes = std::move(data);
    } else {
        throw ClientError(std::string(acceptedKinds));
    }

    // Size and checksum describe the kept bytes: for Word and PDF files the extracted text, not
    // the picked file.
    ref.size = static_cast<std::int64_t>(bytes.size());
    const Crypto::SHA256Digest checksum = Crypto::sha256(bytes);
    ref.checksum.assign(checksum.begin(), checksum.end());
    // Comes last because the reference is complete only now.
    ChatAttachment::validate({ref});
}

// Gives a copy of the bytes for pictures, GIFs included. Videos never set `image`, so they give
// nothing.
std::optional<Data> ChatFile::imageData() const {
    if (!ref.image) return std::nullopt;
    return bytes;
}

}  // namespace brivel
