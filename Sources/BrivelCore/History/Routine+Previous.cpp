// A routine's last result, read for the next run's prompt: masked here, beside the transcripts'
// mask, since the record itself stands below it.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Files.hpp"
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
    std::string bytes;
    try {
        bytes = Files::readRegularFile(path, byteLimit + 1);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    const bool more = bytes.size() > byteLimit;
    if (more) bytes.resize(byteLimit);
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
