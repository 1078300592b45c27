// The package's JSON files, the checks both directions share, and putting a restored database in
// place of the live one.

#include "BrivelCore/Persistence/Migration.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/FreeSpace.hpp"
#include "BrivelCore/Foundation/Paths.hpp"

namespace brivel {

namespace fs = std::filesystem;

bool Migration::regular(const fs::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool Migration::staysInside(const fs::path& project, const fs::path& link) {
    // Components below the project's top, as resolution has reached them.
    std::vector<std::string> reached;
    for (const fs::path& part : link.parent_path()) {
        if (part != "." && !part.empty()) reached.push_back(part.string());
    }
    std::deque<std::string> pending;
    const auto expand = [&](const fs::path& target) {
        if (target.empty() || target.is_absolute()) return false;
        std::vector<std::string> parts;
        for (const fs::path& part : target) parts.push_back(part.string());
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    };
    std::error_code unreadable;
    if (!expand(fs::read_symlink(project / link, unreadable)) || unreadable) return false;
    // As many links as the system follows in one resolution before it gives up.
    for (int expansions = 0; !pending.empty();) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (reached.empty()) return false;
            reached.pop_back();
            continue;
        }
        reached.push_back(part);
        fs::path place = project;
        for (const std::string& each : reached) place /= each;
        struct stat status;
        // What is not there is resolved by its name alone: the system could not go past it.
        if (::lstat(place.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
        if (++expansions > 40) return false;
        reached.pop_back();
        if (!expand(fs::read_symlink(place, unreadable)) || unreadable) return false;
    }
    return true;
}

ClientError Migration::oversized(const Part& part, std::uintmax_t size, std::string_view stopped) {
    return ClientError("迁移包里的「" + std::string(part.name) + "」有 " + FreeSpace::byteCountText(size) +
                       "，超出了它最多能有的 " + FreeSpace::byteCountText(part.largest) + "，" + std::string(stopped));
}

void Migration::writePart(const fs::path& package, const Part& part, const std::string& json) {
    if (json.size() > part.largest) throw oversized(part, json.size(), "已停止打包。");
    Files::writeFileAtomically(package / part.name, json);
}

void Migration::clearLeftovers() {
    for (const std::string_view prefix : {packPrefix, unpackPrefix})
        TemporaryFolder::clearAbandoned(prefix, Paths::temporaryFolder());
}

TemporaryFolder Migration::workFolder(std::string_view prefix) {
    clearLeftovers();
    return TemporaryFolder(prefix, Paths::temporaryFolder(), TemporaryFolder::Hold::locked);
}

fs::path Migration::pending(const fs::path& database) { return database.parent_path() / "team-restored.sqlite3"; }

void Migration::adoptPending(const fs::path& database) {
    // Called as the workbench starts: what a pack or restore killed on the way left goes now.
    clearLeftovers();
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
