#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "BrivelCore/Workspace/StudioAsset.hpp"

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

    // Copies picked files into the library (mode 0600) as new assets of `owner`, in the order of
    // `files`. Only regular, non-empty files (not symbolic links) of an image or movie type, known
    // by the extension, are taken; a reference must be a movie and a film an MPEG-4 movie;
    // without a kind a file is an image or a video by its type. Every file is checked, and room
    // for all of them (their full sizes, 500 MB to spare) is found, before the first copy; else
    // ClientError "磁盘空间不够：所选素材有 <size>，请先腾出空间。". On any failure the files already
    // copied in this call are removed again and the error is thrown (ClientError for a refusal).
    std::vector<StudioAsset> importing(const std::vector<std::filesystem::path>& files, const UUID& owner,
                                       std::optional<StudioAsset::Kind> kind = std::nullopt) const;
};

}  // namespace brivel
