/*
 * Guesses which project each saved session belongs to. A session is first named after the last
 * level of its folder; when that gives no name, or one that is also a parent folder of some
 * session, the guess waits until the clear names are known and then goes to the one its
 * conversation mentions most. SavedTalks::projects supplies those mention counts from the SQLite
 * file, read-only and one query per name. Sessions with too few mentions are absent from the
 * result.
 */
#include "BrivelCore/History/ProjectGuess.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SavedTalks.hpp"

namespace brivel {

namespace {

// The standard folders xdg-user-dirs makes in a Linux home, by their English names.
constexpr std::array<std::string_view, 8> xdgFolders = {
    "Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos",
};

// The present user's standard folders: the English ones in the home folder, and those the
// user-dirs file names, in the user's language and wherever they are. Read again only when the
// home folder or the file changes.
bool isUserFolder(std::string_view folder) {
    namespace fs = std::filesystem;
    struct Source {
        fs::path home, file;
        fs::file_time_type written;
        bool same(const Source& other) const {
            return home == other.home && file == other.file && written.time_since_epoch() == other.written.time_since_epoch();
        }
    };
    static std::mutex mutex;
    static std::optional<Source> readFor;
    static std::set<std::string, std::less<>> folders;

    Source source;
    try {
        // The home folder is looked up on each call, before the lock is taken, so a changed home
        // is noticed.
        source.home = Paths::home();
    } catch (const fs::filesystem_error&) {
        return false;  // no home folder, so none of its folders
    }
    source.file = Paths::userDirectoriesFile();
    std::error_code missing;
    // The error-code form doesn't throw when the file is missing; it yields the smallest file
    // time, which compares equal on the next call, so a missing file causes no repeated reading.
    source.written = fs::last_write_time(source.file, missing);

    // Held until the return, because the lookup at the end reads the same shared set that another
    // thread could be refilling.
    std::lock_guard lock(mutex);
    if (!readFor || !readFor->same(source)) {
        folders.clear();
        for (std::string_view name : xdgFolders) folders.insert((source.home / name).lexically_normal().string());
        for (const auto& [name, path] : Paths::userDirectories()) folders.insert(path.lexically_normal().string());
        readFor = std::move(source);
    }
    // Normalising keeps a trailing slash, so "/home/u/x/../Desktop/" becomes "/home/u/Desktop/"
    // and the loop takes the slash off to match the stored form. The size test leaves the root "/"
    // whole.
    std::string normal = fs::path(folder).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    return folders.contains(normal);
}

}  // namespace

std::optional<std::string> ProjectGuess::name(std::string_view folder) {
    const std::vector<std::string_view> levels = Text::pieces(folder, '/');
    // A home folder such as "/home/u" has only two levels and names no project.
    if (levels.size() < 3) return std::nullopt;
    // A user's standard folders are not projects: on macOS /Users/<user>/ Desktop, Documents and
    // Downloads; on Linux those xdg-user-dirs makes in /home/<user>/, and the present user's own.
    if (levels.size() == 3 && levels[0] == "Users" &&
        (levels[2] == "Desktop" || levels[2] == "Documents" || levels[2] == "Downloads"))
        return std::nullopt;
    if (levels.size() == 3 && levels[0] == "home" &&
        std::find(xdgFolders.begin(), xdgFolders.end(), levels[2]) != xdgFolders.end())
        return std::nullopt;
    if (isUserFolder(folder)) return std::nullopt;
    if (levels.back().starts_with('.')) return std::nullopt;
    // Matches only a folder directly below a dated one: "/Codex/2024-05-06/test" gives no name,
    // while "/Codex/2024-05-06/test/app" gives "app".
    static const Regex scratch(R"(\/Codex\/\d{4}-\d\d-\d\d\/[^\/]+$)");
    if (scratch.contains(folder)) return std::nullopt;
    // At least one dot is needed, so "app-v1.2.3" becomes "app" but "app-2" stays as it is.
    // Versions of one project thus share a name.
    static const Regex version(R"([-_ ]v?\d+(\.\d+)+$)");
    return version.replacingAll(levels.back(), "");
}

std::map<std::string, std::string> ProjectGuess::all(const std::vector<ToolSession>& sessions, const Mentions& mentions) {
    // Every level above the last, from all sessions, gathered before any name is judged. With
    // sessions in "/home/u/work" and "/home/u/work/app", "work" is a container, so the first
    // session is deferred and the second is named "app".
    std::set<std::string> containers;
    for (const ToolSession& session : sessions) {
        const std::string folder = Text::lowercased(session.folder);
        const std::vector<std::string_view> levels = Text::pieces(folder, '/');
        for (std::size_t level = 0; level + 1 < levels.size(); ++level) containers.emplace(levels[level]);
    }
    std::vector<const ToolSession*> ordered;
    for (const ToolSession& session : sessions) ordered.push_back(&session);
    // The busiest sessions come first, so their spelling becomes the canonical one: "App" with 50
    // exchanges wins over "app" with 10. The stable sort keeps the input order among equals.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ToolSession* a, const ToolSession* b) { return a->exchanges > b->exchanges; });

    std::map<std::string, std::string> canonical;  // lower-cased name to the written form first met
    std::map<std::string, std::string> result;
    std::vector<const ToolSession*> deferred;
    for (const ToolSession* session : ordered) {
        const auto found = name(session->folder);
        const std::string lowered = found ? Text::lowercased(*found) : "";
        if (!found || containers.contains(lowered)) {
            deferred.push_back(session);
            continue;
        }
        canonical.try_emplace(lowered, *found);
        result[session->id()] = canonical[lowered];
    }
    // This must follow the loop above, since a deferred session can only be given a name that a
    // clear one has already put into canonical.
    for (const ToolSession* session : deferred) {
        // Longer sessions need more mentions: 39 exchanges need 2, 40 also need 2 and 100 need 5.
        const std::int64_t needed = session->exchanges < 40 ? 2 : session->exchanges / 20;
        std::optional<std::pair<int, std::string>> best;
        for (const auto& [lowered, written] : canonical) {
            // Names of three characters or fewer are passed over, as such short text turns up
            // inside other words by chance.
            if (Text::characterCount(lowered) <= 3) continue;
            const int count = mentions(session->id(), lowered);
            if (count < needed) continue;
            // On equal counts the written name that sorts first wins, which keeps the result the
            // same from run to run.
            if (!best || count > best->first || (count == best->first && written < best->second)) best = {count, written};
        }
        if (best) result[session->id()] = best->second;
    }
    return result;
}

std::map<std::string, std::string> SavedTalks::projects(const std::vector<ToolSession>& sessions) const {
    // The guess asks for one session and one name at a time; keeping a table per name means one
    // scan of the turns for each name instead of one for each pair. The entry is made before the
    // query, so a failed open leaves an empty table, read as zero mentions and not tried again.
    std::unordered_map<std::string, std::map<std::string, int>> memo;
    const auto counts = [&](const std::string& name) -> const std::map<std::string, int>& {
        if (const auto found = memo.find(name); found != memo.end()) return found->second;
        std::map<std::string, int>& table = memo[name];
        sqlite3* connection = nullptr;
        if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // Counts turns, not occurrences: a turn holding the name three times adds one. A name
            // inside a longer word counts too.
            const char* query = "SELECT session,count(*) FROM tool_turns WHERE instr(lower(user),?)>0 GROUP BY session";
            if (sqlite3_prepare_v2(connection, query, -1, &statement, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(connection, 2000);
                sqlite3_bind_text(statement, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    // SQLite's text pointer lasts only until the next step, so it is copied into
                    // the map's key at once.
                    const auto* session = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                    table[session ? session : ""] = sqlite3_column_int(statement, 1);
                }
            }
            sqlite3_finalize(statement);
        }
        // A failed open usually still hands back a connection, so closing stands outside the
        // success branch; closing null does nothing.
        sqlite3_close_v2(connection);
        return table;
    };
    return ProjectGuess::all(sessions, [&](const std::string& session, const std::string& name) {
        const auto& table = counts(name);
        const auto found = table.find(session);
        return found == table.end() ? 0 : found->second;
    });
}

}  // namespace brivel
