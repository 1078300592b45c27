#include "BrivelCore/Studio/StudioLibrary.hpp"

#include <algorithm>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// The name's extension as the file of an asset takes it.
std::string extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0) return "bin";
    const std::string candidate = Text::lowercased(std::string_view(name).substr(dot + 1));
    const bool plain = !candidate.empty() && candidate.size() <= 10 &&
                       std::all_of(candidate.begin(), candidate.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    return plain ? candidate : "bin";
}

}  // namespace

std::filesystem::path StudioLibrary::url(const StudioAsset& asset) const {
    return folder / asset.owner.text() / (asset.id.text() + "." + extension(asset.name));
}

std::filesystem::path StudioLibrary::prepare(const StudioAsset& asset) const {
    const std::filesystem::path file = url(asset);
    Files::createFolder(file.parent_path());
    return file;
}

}  // namespace brivel
