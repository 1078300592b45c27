/*
 * Checks a list of attachments against the count and size limits, and builds the name under which
 * one attachment is shown. `validate` works on the recorded sizes and flags alone; the ChatFile
 * constructor is what compares a size with real bytes.
 */
#include "BrivelCore/Workspace/ChatAttachment.hpp"

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

#include <set>

namespace brivel {

void ChatAttachment::validate(const std::vector<ChatAttachment>& attachments) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    const auto refuse = [] {
        throw ClientError("最多 6 个不同附件，共 48 MB，非视频共 16 MB，文字合计不超过 128 KB。");
    };
    if (attachments.size() > 6) refuse();
    std::set<UUID> ids;
    for (const auto& attachment : attachments) {
        if (!ids.insert(attachment.id).second) refuse();
    }
    std::int64_t total = 0, withoutVideos = 0, textOnly = 0;
    for (const auto& attachment : attachments) {
        // Each size is bounded before it is added, so six items sum to at most 192 MiB and the
        // totals cannot overflow.
        if (attachment.size < 1 || attachment.size > (attachment.video() ? 32 : 8) * mebibyte) refuse();
        total += attachment.size;
        if (!attachment.video()) withoutVideos += attachment.size;
        // A document counts toward all three sums, a picture toward two and a video toward `total`
        // alone.
        if (!attachment.visual()) textOnly += attachment.size;
    }
    if (total > 48 * mebibyte || withoutVideos > 16 * mebibyte || textOnly > 128 * 1024) refuse();
}

std::string lowercasedPathExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // The folder part is cut first, so "a.b/c" has no extension; "x.tar.gz" gives "gz".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return Text::lowercased(name.substr(dot + 1));
}

std::string ChatAttachment::label() const {
    // Motion is tested before `image`, because a GIF can have both set and would otherwise lose
    // its note.
    if (motion == Motion::gif) return name + "（仅发送首帧）";
    if (motion == Motion::video) return name + "（仅发送封面）";
    if (image) return name;
    const std::string extension = lowercasedPathExtension(name);
    if (extension == "pdf" || extension == "docx") return name + "（提取文字）";
    return name;
}

}  // namespace brivel
