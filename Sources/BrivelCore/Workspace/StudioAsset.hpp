#pragma once

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// One media file of the studio library; the record it belongs to keeps it (campaigns in their
// asset list). Two assets with one `id` are one file.
struct StudioAsset {
    enum class Kind { video, image, reference, film };
    static constexpr RawValues<Kind, 4> kindTexts{
        "Kind", {{Kind::video, "视频"}, {Kind::image, "图片"}, {Kind::reference, "参考"}, {Kind::film, "成片"}}};
    friend constexpr const auto& rawValues(Kind) { return kindTexts; }

    UUID id;
    Kind kind = Kind::video;
    std::string name;  // the picked file's name
    Date created;
    UUID owner;  // the record the asset belongs to; the library groups files by it

    // A new asset: a fresh id, created now.
    static StudioAsset make(Kind kind, std::string name, UUID owner);

    bool operator==(const StudioAsset&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("kind", self.kind);
        field("name", self.name);
        field("created", self.created);
        field("owner", self.owner);
    }
};

}  // namespace brivel
