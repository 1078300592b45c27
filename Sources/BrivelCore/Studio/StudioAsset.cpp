#include "BrivelCore/Studio/StudioAsset.hpp"

namespace brivel {

StudioAsset StudioAsset::make(Kind kind, std::string name, UUID owner) {
    StudioAsset asset;
    asset.id = UUID();
    asset.kind = kind;
    asset.name = std::move(name);
    asset.created = Date::now();
    asset.owner = owner;
    return asset;
}

Json toJson(const StudioAsset::Kind& kind) { return StudioAsset::kindTexts.encode(kind); }
void fromJson(const Json& json, StudioAsset::Kind& kind) { StudioAsset::kindTexts.decode(json, kind); }

Json toJson(const StudioAsset& asset) {
    return JsonObjectEncoder()
        .field("id", asset.id)
        .field("kind", asset.kind)
        .field("name", asset.name)
        .field("created", asset.created)
        .field("owner", asset.owner)
        .take();
}

void fromJson(const Json& json, StudioAsset& asset) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", asset.id);
    decoder.required("kind", asset.kind);
    decoder.required("name", asset.name);
    decoder.required("created", asset.created);
    decoder.required("owner", asset.owner);
}

}  // namespace brivel
