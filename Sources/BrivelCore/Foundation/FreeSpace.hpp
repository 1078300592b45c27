#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Errors.hpp"

// Room on a volume before a copy: a sparse file costs no disk where it is, and its full size
// where it is copied to.
namespace brivel::FreeSpace {

// What a copy must leave free on the volume.
inline constexpr std::uintmax_t spare = 500'000'000;

// Whether `bytes` more in `folder`'s volume leave `spare` bytes free; a volume that tells no free
// space at all is not measured. Throws std::filesystem::filesystem_error when the free space
// cannot be read.
bool roomFor(std::uintmax_t bytes, const std::filesystem::path& folder);

// A byte count as the platform shows file sizes, in decimal units ("1.2 GB").
std::string byteCountText(std::uintmax_t bytes);

// "磁盘空间不够：WHAT有 1.2 GB，请先腾出空间。": the refusal when `roomFor` finds no room for
// `bytes` of `what`.
ClientError noRoom(std::string_view what, std::uintmax_t bytes);

}  // namespace brivel::FreeSpace
