// The package's JSON files, the checks both directions share, and putting a restored database in
// place of the live one.

#include "BrivelCore/Persistence/Migration.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Files.hpp"

namespace brivel {

namespace fs = std::filesystem;

bool Migration::roomFor(std::uintmax_t bytes, const fs::path& folder) {
    struct statvfs volume;
    if (::statvfs(folder.c_str(), &volume) != 0)
        throw fs::filesystem_error("cannot read the free space of", folder,
                                   std::error_code(errno, std::generic_category()));
    const std::uintmax_t available = static_cast<std::uintmax_t>(volume.f_bavail) * volume.f_frsize;
    // A volume that tells no free space at all is not measured.
    return available == 0 || (bytes <= available && available - bytes >= spareSpace);
}

// A byte count as file sizes are shown: decimal units, whole kilobytes, megabytes to one place,
// larger units to two, without trailing zeros ("1.2 GB").
std::string Migration::byteCountText(std::uintmax_t bytes) {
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

ClientError Migration::noRoom(std::string_view what, std::uintmax_t bytes) {
    return ClientError("磁盘空间不够：" + std::string(what) + "有 " + byteCountText(bytes) + "，请先腾出空间。");
}

bool Migration::regular(const fs::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

fs::path Migration::pending(const fs::path& database) { return database.parent_path() / "team-restored.sqlite3"; }

void Migration::adoptPending(const fs::path& database) {
    const auto present = [](const fs::path& path) {
        std::error_code unreadable;  // a place whose state cannot be read counts as taken
        return fs::symlink_status(path, unreadable).type() != fs::file_type::not_found;
    };
    const fs::path waiting = pending(database);
    if (!present(waiting)) return;

    const std::string stamp = Calendar::current().format(Date::now(), "yyyyMMdd-HHmmss");
    const std::string aside = (database.parent_path() / ("team-before-restore-" + stamp + ".sqlite3")).string();
    std::vector<std::pair<fs::path, fs::path>> moved;  // in the order they were moved
    try {
        // The log and shared-memory files first: the database must never stay without its log.
        for (const std::string_view suffix : {"-wal", "-shm", ""}) {
            const fs::path from = database.string() + std::string(suffix);
            if (!present(from)) continue;
            const fs::path to = aside + std::string(suffix);
            Files::move(from, to);
            moved.emplace_back(from, to);
        }
        Files::move(waiting, database);
    } catch (...) {
        // Whatever failed, the user keeps the team they had.
        for (auto step = moved.rbegin(); step != moved.rend(); ++step) {
            try {
                Files::move(step->second, step->first);
            } catch (const fs::filesystem_error&) {
                // The first failure is the one to report; this file stays under its set-aside name.
            }
        }
        throw;
    }
}

}  // namespace brivel
