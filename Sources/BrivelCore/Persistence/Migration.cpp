// The package's JSON files, the helper-program runs both directions share, and putting a
// restored database in place of the live one.

#include "BrivelCore/Persistence/Migration.hpp"

#include <sys/stat.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"

namespace brivel {

namespace fs = std::filesystem;

Json toJson(const Migration::Manifest& manifest) {
    return JsonObjectEncoder()
        .field("format", manifest.format)
        .field("created", manifest.created)
        .field("projects", manifest.projects)
        .field("shelves", manifest.shelves)
        .take();
}

void fromJson(const Json& json, Migration::Manifest& manifest) {
    const JsonObjectDecoder decoder(json);
    decoder.required("format", manifest.format);
    decoder.required("created", manifest.created);
    decoder.required("projects", manifest.projects);
    decoder.optional("shelves", manifest.shelves);
}

Json toJson(const Migration::Manifest::Project& project) {
    return JsonObjectEncoder()
        .field("path", project.path)
        .field("folder", project.folder)
        .field("conversations", project.conversations)
        .take();
}

void fromJson(const Json& json, Migration::Manifest::Project& project) {
    const JsonObjectDecoder decoder(json);
    decoder.required("path", project.path);
    decoder.required("folder", project.folder);
    decoder.required("conversations", project.conversations);
}

Json toJson(const Migration::Manifest::Shelf& shelf) {
    return JsonObjectEncoder().field("path", shelf.path).field("folder", shelf.folder).take();
}

void fromJson(const Json& json, Migration::Manifest::Shelf& shelf) {
    const JsonObjectDecoder decoder(json);
    decoder.required("path", shelf.path);
    decoder.required("folder", shelf.folder);
}

std::string Migration::run(const fs::path& executable, const std::vector<std::string>& arguments) {
    Process::Result result = Process::run(executable, arguments);
    if (!result.succeeded())
        throw ClientError(executable.filename().string() + " 没有完成（" + std::to_string(result.status) + "）。");
    return std::move(result.output);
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
