/*
 * Fills in a new library record in memory; the media file itself is neither read nor copied here.
 */
#include "BrivelCore/Workspace/StudioAsset.hpp"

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

}  // namespace brivel
