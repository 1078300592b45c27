/*
 * Creates assets with a fresh ID and the current time, and converts their kind to and from JSON
 * through one shared text table.
 */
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

}  // namespace brivel
