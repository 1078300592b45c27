/*
 * Copies picked files into per-owner folders and works out where each asset's file lives. An
 * import runs in two passes: the first classifies and sizes every file, the second copies, so a
 * refused file leaves nothing behind. The path is computed from the asset's owner, id and name
 * each time, so these three must stay as they were when the file was stored.
 */
#include "BrivelCore/Studio/StudioLibrary.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/FreeSpace.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// The name's extension as the file of an asset takes it.
std::string extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0) return "bin";
    const std::string candidate = Text::lowercased(std::string_view(name).substr(dot + 1));
    // The suffix becomes part of a path, so just plain ASCII letters and digits are let through.
    // "Clip.MP4" gives "mp4" and "a.tar.gz" gives "gz", while "a.jp-g" and "a." give "bin".
    const bool plain = !candidate.empty() && candidate.size() <= 10 &&
                       std::all_of(candidate.begin(), candidate.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    return plain ? candidate : "bin";
}

// The media types known by extension: what the file is taken for.
enum class MediaType { image, movie, mpeg4Movie };

struct KnownExtension {
    std::string_view extension;
    MediaType type;
};

// Entries must be lower case, since mediaType lower-cases the suffix before comparing. Only mp4
// has the type that a film requires; m4v and mov count as other movies.
constexpr std::array<KnownExtension, 21> knownExtensions{{
    {"png", MediaType::image},       {"jpg", MediaType::image},        {"jpeg", MediaType::image},
    {"gif", MediaType::image},       {"heic", MediaType::image},       {"heif", MediaType::image},
    {"tif", MediaType::image},       {"tiff", MediaType::image},       {"bmp", MediaType::image},
    {"webp", MediaType::image},      {"mp4", MediaType::mpeg4Movie},   {"mov", MediaType::movie},
    {"qt", MediaType::movie},        {"m4v", MediaType::movie},        {"avi", MediaType::movie},
    {"mkv", MediaType::movie},       {"webm", MediaType::movie},       {"mpg", MediaType::movie},
    {"mpeg", MediaType::movie},      {"3gp", MediaType::movie},        {"mts", MediaType::movie},
}};

constexpr std::string_view refusal = "请选择本机图片或视频文件；成片须为 MP4，参考片须为视频。";

// Judges by the name alone and never opens the file. Unlike extension(), it has no fallback: an
// unknown or absent suffix gives nothing, which kindOf refuses.
std::optional<MediaType> mediaType(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string candidate = Text::lowercased(std::string_view(name).substr(dot + 1));
    for (const KnownExtension& known : knownExtensions) {
        if (known.extension == candidate) return known.type;
    }
    return std::nullopt;
}

// Settles the kind an asset will get, or throws. The checks run from the file system to the name,
// so the size is read only once the path is known to be a regular file.
StudioAsset::Kind kindOf(const std::filesystem::path& file, std::optional<StudioAsset::Kind> requested) {
    std::error_code error;
    // symlink_status does not follow links, so a link shows up as a link and is refused even when
    // its target is a regular file.
    const std::filesystem::file_status link = std::filesystem::symlink_status(file, error);
    // A missing file is let through here and refused just below with the user's message; other
    // failures, such as a denied folder, keep their system error.
    if (error && error != std::errc::no_such_file_or_directory) throw std::filesystem::filesystem_error("", file, error);
    if (!std::filesystem::is_regular_file(link)) throw ClientError(std::string(refusal));
    const std::uintmax_t size = std::filesystem::file_size(file);
    if (size < 1) throw ClientError(std::string(refusal));
    const std::optional<MediaType> type = mediaType(file);
    if (!type) throw ClientError(std::string(refusal));
    const bool movie = *type != MediaType::image;
    if (!requested) return movie ? StudioAsset::Kind::video : StudioAsset::Kind::image;
    if (*requested == StudioAsset::Kind::reference && !movie) throw ClientError(std::string(refusal));
    // A .mov requested as a film is refused, although it is accepted as a video or a reference.
    if (*requested == StudioAsset::Kind::film && *type != MediaType::mpeg4Movie) throw ClientError(std::string(refusal));
    return *requested;
}

// The folder itself or, when it is not made yet, the nearest folder above it: the volume the
// copies will land on.
std::filesystem::path existingFolder(std::filesystem::path folder) {
    // An error while looking counts as not a folder, so the search moves up instead of throwing.
    // If only /a exists, /a/b/c gives /a; the root ends the loop.
    std::error_code unreadable;
    while (!std::filesystem::is_directory(folder, unreadable) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

std::vector<StudioAsset> StudioLibrary::importing(const std::vector<std::filesystem::path>& files, const UUID& owner,
                                                  std::optional<StudioAsset::Kind> kind) const {
    // Every file is checked, and room for all of them found, before the first is copied: a
    // sparse file costs its full size once copied.
    std::vector<StudioAsset::Kind> kinds;
    std::uintmax_t total = 0;
    for (const std::filesystem::path& file : files) {
        kinds.push_back(kindOf(file, kind));
        total += std::filesystem::file_size(file);
    }
    // An empty selection skips the check and returns an empty list.
    if (!files.empty() && !FreeSpace::roomFor(total, existingFolder(folder))) throw FreeSpace::noRoom("所选素材", total);

    std::vector<StudioAsset> added;
    try {
        for (std::size_t index = 0; index < files.size(); ++index) {
            const std::filesystem::path& file = files[index];
            const StudioAsset asset = StudioAsset::make(kinds[index], file.filename().string(), owner);
            const std::filesystem::path target = prepare(asset);
            // Without options copy_file throws when the target exists, so no stored file is
            // overwritten.
            std::filesystem::copy_file(file, target);
            // Recorded after the copy and before the mode is set. A failed setMode therefore still
            // has its copy removed, while a target that already existed is not in the list and
            // stays untouched.
            added.push_back(asset);
            Files::setMode(target, Files::privateFileMode);
        }
    } catch (...) {
        for (const StudioAsset& asset : added) {
            std::error_code ignored;  // a copy that cannot be removed is left; the error below matters more
            std::filesystem::remove(url(asset), ignored);
        }
        throw;
    }
    return added;
}

std::filesystem::path StudioLibrary::url(const StudioAsset& asset) const {
    // The name contributes nothing but its extension, so two files with the same name do not
    // collide as long as their ids differ.
    return folder / asset.owner.text() / (asset.id.text() + "." + extension(asset.name));
}

std::filesystem::path StudioLibrary::prepare(const StudioAsset& asset) const {
    const std::filesystem::path file = url(asset);
    Files::createFolder(file.parent_path());
    return file;
}

}  // namespace brivel
