// A routine's last result, read for the next run's prompt: masked here, beside the transcripts'
// mask, since the record itself stands below it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/TranscriptText.hpp"

namespace brivel {

namespace {

constexpr std::size_t characterLimit = 6000;
// Far more than 6000 characters take: what is past it is cut anyway.
constexpr std::size_t byteLimit = 1 << 20;

// The first `byteLimit` bytes of the regular file at `path` itself, and whether there were more;
// none when the name is no regular file or cannot be read.
std::optional<std::pair<std::string, bool>> head(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes(byteLimit + 1, '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + length, bytes.size() - length);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        length += static_cast<std::size_t>(count);
    }
    const bool more = length > byteLimit;
    bytes.resize(std::min(length, byteLimit));
    // A character cut at the limit is left out whole.
    for (int cut = 0; more && cut < 3 && !bytes.empty() && !Text::isValidUTF8(bytes); ++cut) bytes.pop_back();
    return std::make_pair(std::move(bytes), more);
}

}  // namespace

std::optional<std::string> Routine::previous() const {
    if (!file) return std::nullopt;
    // A missing or unreadable result only means the run starts afresh.
    auto read = head(*file);
    if (!read || !Text::isValidUTF8(read->first)) return std::nullopt;
    std::string text = TranscriptText::masked(read->first);
    if (!read->second && Text::characterCount(text) <= characterLimit) return text;
    return Text::characterPrefix(text, characterLimit) + "\n（后文略）";
}

}  // namespace brivel
