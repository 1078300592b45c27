#include "BrivelCore/Foundation/FreeSpace.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <system_error>

namespace brivel::FreeSpace {

bool roomFor(std::uintmax_t bytes, const std::filesystem::path& folder) {
    struct statvfs volume;
    if (::statvfs(folder.c_str(), &volume) != 0)
        throw std::filesystem::filesystem_error("cannot read the free space of", folder,
                                   std::error_code(errno, std::generic_category()));
    const std::uintmax_t available = static_cast<std::uintmax_t>(volume.f_bavail) * volume.f_frsize;
    // A volume that tells no free space at all is not measured.
    return available == 0 || (bytes <= available && available - bytes >= spare);
}

// A byte count as file sizes are shown: decimal units, whole kilobytes, megabytes to one place,
// larger units to two, without trailing zeros ("1.2 GB").
std::string byteCountText(std::uintmax_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", unit == 0 ? 0 : unit == 1 ? 1 : 2, value);
    std::string number = text;
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return number + " " + units[unit];
}

ClientError noRoom(std::string_view what, std::uintmax_t bytes) {
    return ClientError("磁盘空间不够：" + std::string(what) + "有 " + byteCountText(bytes) + "，请先腾出空间。");
}

}  // namespace brivel::FreeSpace
