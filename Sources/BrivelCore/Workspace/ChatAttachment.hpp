#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The reference to one chat attachment; its bytes are stored apart, under `id`.
struct ChatAttachment {
    enum class Motion { gif, video };

    UUID id;
    std::string name;  // the file name as the user gave it
    bool image = false;  // PNG, JPEG or GIF: the model can be shown it
    std::optional<Motion> motion;
    std::int64_t size = 0;  // stored bytes (of the extracted text for documents), at least 1
    Data checksum;          // SHA-256 of the stored bytes

    // Needs an engine that accepts images.
    bool visual() const { return image || motion == Motion::video; }
    bool video() const { return motion == Motion::video; }

    // The name shown to agents and in lists, with what the agent actually receives: only a GIF's
    // first frame, only a video's cover, or a document's extracted text.
    std::string label() const;

    bool operator==(const ChatAttachment&) const = default;

    // Returns when the list keeps every limit: at most 6 items with distinct ids, each of 1 byte to
    // 8 MiB (32 MiB for a video), 48 MiB in all, 16 MiB without the videos and 128 KiB without the
    // images and videos. Otherwise throws ClientError.
    static void validate(const std::vector<ChatAttachment>& attachments);

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("image", self.image);
        field("motion", self.motion);
        field("size", self.size);
        field("checksum", self.checksum);
    }
};

inline constexpr RawValues<ChatAttachment::Motion, 2> chatAttachmentMotionRawValues("Motion", {
    {ChatAttachment::Motion::gif, "gif"},
    {ChatAttachment::Motion::video, "video"},
});
constexpr const auto& rawValues(ChatAttachment::Motion) { return chatAttachmentMotionRawValues; }

// The text after the last dot of a file name, lower-cased; empty without a dot.
std::string lowercasedPathExtension(std::string_view name);

}  // namespace brivel
