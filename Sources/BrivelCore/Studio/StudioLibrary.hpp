#pragma once

#include <filesystem>

#include "BrivelCore/Studio/StudioAsset.hpp"

namespace brivel {

// The folder that holds the studio's media files: one folder per owner (mode 0700), named by the
// owner's UUID, holding one file per asset named "<asset id>.<extension>".
struct StudioLibrary {
    std::filesystem::path folder;

    // Where the asset's file lives; touches no file. The extension is the asset name's, lower-cased,
    // when that is 1 to 10 letters a-z or digits, else "bin".
    std::filesystem::path url(const StudioAsset& asset) const;
    // Creates the asset's owner folder (and missing parents, mode 0700) and returns url(asset). It
    // neither checks nor removes a file already there; file errors are thrown.
    std::filesystem::path prepare(const StudioAsset& asset) const;
};

}  // namespace brivel
