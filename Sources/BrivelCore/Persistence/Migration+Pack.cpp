// Packing a team into a migration package.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/FreeSpace.hpp"
#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/Reach.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/WorkingTree.hpp"
#include "BrivelCore/Foundation/ZipArchive.hpp"
#include "BrivelCore/Persistence/Migration.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// The working tree at the project, read without running git or anything the repository names;
// paths as the index and the file system hold their bytes (a name need not be UTF-8).
struct Listing {
    std::vector<std::string> listed;   // tracked, then untracked and not ignored
    std::vector<std::string> ignored;  // a folder ignored whole as "name/"
};

Listing listing(const fs::path& project) {
    // As git ends on a repository it cannot read.
    const auto unreadable = [] { return ClientError("git 没有完成（128）。"); };
    try {
        const auto tree = WorkingTree::read(project.string(),
                                            WorkingTree::tracked | WorkingTree::changes | WorkingTree::ignored);
        // Only the project's own repository: a ".git" that cannot be read is not skipped for an
        // outer one.
        if (!tree || !tree->prefix.empty()) throw unreadable();
        Listing listing{tree->tracked, tree->ignored};
        for (const WorkingTree::Change& change : tree->changes) {
            if (change.letters == "??") listing.listed.push_back(change.path);
        }
        return listing;
    } catch (const WorkingTree::Bounded&) {
        throw ClientError("项目「" + Text::repairedUTF8(project.filename().string()) +
                          "」的 git 仓库读取超出了时间或内存的限度（仓库里可能有管道文件或异常大的文件），已停止打包。");
    } catch (const WorkingTree::Unreadable&) {
        throw unreadable();
    }
}

[[noreturn]] void fileError(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Copies the regular file open at `source` (read from `from`) to the new file `to`.
void copyOpenFile(int source, const fs::path& from, const fs::path& to) {
    struct stat status;
    if (::fstat(source, &status) != 0) fileError("cannot read", from);
    if (!S_ISREG(status.st_mode))
        throw fs::filesystem_error("cannot read", from, std::make_error_code(std::errc::invalid_argument));
    FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 0777));
    if (!target) fileError("cannot create", to);
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t count = ::read(source, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fileError("cannot read", from);
        if (count == 0) break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t result = ::write(target.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
            if (result < 0 && errno == EINTR) continue;
            if (result < 0) fileError("cannot write", to);
            written += result;
        }
    }
    if (target.close() != 0) fileError("cannot write", to);
}

// Opens what is at `name` in the folder `parent` (AT_FDCWD for a path) for copying as a regular
// file, without ever blocking on it: a FIFO put there since it was listed is not opened for
// reading, and a link is not followed.
FileDescriptor openToCopy(int parent, const char* name) {
    return FileDescriptor(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

void copyRegularFile(const fs::path& from, const fs::path& to) {
    const FileDescriptor source = openToCopy(AT_FDCWD, from.c_str());
    if (!source) fileError("cannot read", from);
    copyOpenFile(source.get(), from, to);
}

FileDescriptor openTop(const fs::path& project) {
    FileDescriptor top(::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) fileError("cannot open the folder", project);
    return top;
}

bool present(const fs::path& path) {
    std::error_code unreadable;
    return fs::exists(fs::symlink_status(path, unreadable));
}

// The names in the open folder, sorted; `where` names it in errors.
std::vector<std::string> namesIn(int folder, const fs::path& where) {
    const int listed = ::dup(folder);
    DIR* stream = listed < 0 ? nullptr : ::fdopendir(listed);
    if (stream == nullptr) {
        if (listed >= 0) ::close(listed);
        fileError("cannot list", where);
    }
    const Held<DIR, closedir> held(stream);
    ::rewinddir(stream);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) fileError("cannot list", where);
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsSkippedName(const std::string& entry) {
    std::size_t start = 0;
    while (start <= entry.size()) {
        const std::size_t end = std::min(entry.find('/', start), entry.size());
        if (end > start && Migration::skipped.contains(std::string_view(entry).substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// Whether the project's ".git" is a file naming a repository outside the project, as a linked
// worktree's and a submodule checkout's are ("gitdir: <path>"): carried, it would point at
// nothing on the other machine. One that cannot be read is left to the reader to refuse.
bool repositoryOutside(const fs::path& project) {
    const FileDescriptor pointer = openToCopy(AT_FDCWD, (project / ".git").c_str());
    struct stat status;
    if (!pointer || ::fstat(pointer.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::string text(4096, '\0');  // far more than a path and its keyword
    const ssize_t count = ::read(pointer.get(), text.data(), text.size());
    if (count <= 0) return false;
    text.resize(static_cast<std::size_t>(count));
    if (!text.starts_with("gitdir:")) return false;
    const fs::path named = Text::trimmed(text.substr(7));
    std::error_code unresolved;
    const fs::path place = fs::weakly_canonical(named.is_absolute() ? named : project / named, unresolved);
    const fs::path top = fs::weakly_canonical(project, unresolved);
    if (unresolved) return true;
    return std::mismatch(top.begin(), top.end(), place.begin(), place.end()).first != top.end();
}

// A routine's title as its report files carry it, in canonical composition.
std::string safeTitle(const std::string& title) { return Text::nfc(Routine::fileTitle(title)); }

// The title inside a dated report name: "2024-05-01 周报 2.md" is a report of 周报 (a clash
// number after it) or of 周报 2.
bool namesReportOf(const std::string& fileName, const std::string& title) {
    static const Regex numbered(R"(\A\d{4}-\d{2}-\d{2} (.+?)(?: \d{1,2})?\.md\z)");
    static const Regex plain(R"(\A\d{4}-\d{2}-\d{2} (.+)\.md\z)");
    const std::string name = Text::nfc(fileName);
    for (const Regex* pattern : {&numbered, &plain}) {
        const auto match = pattern->firstMatch(name);
        if (match && match->text(1) == title) return true;
    }
    return false;
}

}  // namespace

Migration::Summary Migration::pack(const fs::path& team, const std::map<std::string, std::vector<ToolTurn>>& projects,
                                   const std::vector<StudioAsset>& media, const StudioLibrary& library,
                                   const std::vector<Routine>& routines, const fs::path& to) {
    const TemporaryFolder work = workFolder(packPrefix);
    const fs::path package = work.path() / packageFolder;
    Files::createFolder(package / "projects");
    fs::copy_file(team, package / "team.sqlite3");

    // Project folders and shelves share one set of names, so that no two differ only in case.
    std::set<std::string> used;
    const NameRule name = [&](const std::string& path) {
        const std::string base = lastComponent(path);
        std::string candidate = base;
        for (int number = 2; !used.insert(Text::lowercased(candidate)).second; ++number)
            candidate = base + " " + std::to_string(number);
        return candidate;
    };

    Summary summary;
    std::vector<DeviceCard> cards;
    Manifest manifest;
    std::vector<std::string> paths;  // the projects, sorted by code point as the map keeps them
    for (const auto& [path, turns] : projects) {
        paths.push_back(path);
        const std::string folder = name(path);
        const fs::path source = path;
        const fs::path target = package / "projects" / folder;
        fs::create_directories(target);
        const Contents contents = Migration::contents(source);
        for (const std::string& entry : contents.ignored)
            summary.notIncluded.push_back(Text::repairedUTF8(folder + "/" + entry));
        for (const std::string& item : contents.items) {
            if (carry(source, item, target, folder, summary)) ++summary.files;
        }
        if (contents.historyOutside) {
            const std::string shown = Text::repairedUTF8(folder + "/.git");
            summary.notIncluded.push_back(shown);
            summary.leftOut.push_back("「" + shown + "」指向项目以外的 git 仓库（git worktree 或子模块），这个项目的提交历史没有打包。");
        }
        for (DeviceCard& card : DeviceCard::load(source)) cards.push_back(std::move(card));
        manifest.projects.push_back({path, folder, static_cast<std::int64_t>(turns.size())});
        summary.conversations += static_cast<std::int64_t>(turns.size());
    }

    const Shelves shelves = pack(routines, paths, package, name);
    const Media packed = pack(media, library, package);

    manifest.format = packed.count != 0 || !shelves.list.empty() ? 2 : 1;
    manifest.created = Date::now();
    manifest.shelves = shelves.list;
    writePart(package, manifestPart, encodeJson(manifest));
    std::vector<Talk> talks;
    for (const auto& [path, turns] : projects) talks.push_back({path, turns});
    writePart(package, conversationsPart, encodeJson(talks));

    const fs::path archive = work.path() / "pack.zip";
    ZipArchive::create(package, archive);
    Files::setMode(archive, Files::privateFileMode);
    // Only now is `to` touched: a failed pack leaves an earlier package as it was.
    Files::move(archive, to, Files::Existing::replace);

    summary.projects = static_cast<std::int64_t>(manifest.projects.size());
    summary.devices = static_cast<std::int64_t>(cards.size());
    summary.media = packed.count;
    summary.reports = shelves.files;
    summary.missingMedia = packed.missing;
    for (const DeviceCard& card : cards) {
        if (card.exposed()) summary.exposed.push_back(card.name());
    }
    return summary;
}

bool Migration::carry(const fs::path& project, const std::string& item, const fs::path& into, const std::string& folder,
                      Summary& summary) {
    const FileDescriptor top = openTop(project);
    // Reached without following a link on the way, as the restore's extraction places entries.
    Reached reached = reach(top.get(), item);
    const auto leave = [&](const std::string& entry, const std::string& why) {
        const std::string shown = Text::repairedUTF8(folder + "/" + entry);
        // Every file below one link is left out for one reason, told once.
        if (std::find(summary.notIncluded.begin(), summary.notIncluded.end(), shown) != summary.notIncluded.end())
            return false;
        summary.notIncluded.push_back(shown);
        summary.leftOut.push_back("「" + shown + "」" + why + "，没有打包。");
        return false;
    };
    const std::string linkOut = "是指向项目以外的链接";
    if (reached.how == Reached::throughLink) {
        // What a link inside the project leads to is carried under its own name.
        return staysInside(project, reached.link) ? false : leave(reached.link, linkOut);
    }
    // Listed a moment ago and gone now: nothing to carry, as for a deleted file.
    if (reached.how == Reached::gone) return false;

    // Copies the entry `name` of the open folder `parent`, listed as `path`.
    std::function<bool(int, const std::string&, const std::string&, const struct stat&)> copy =
        [&](int parent, const std::string& name, const std::string& path, const struct stat& status) {
            const fs::path to = into / path;
            const mode_t type = status.st_mode & S_IFMT;
            if (type != S_IFDIR && type != S_IFLNK && type != S_IFREG)
                return leave(path, "不是普通文件（套接字、管道或设备）");
            if (type == S_IFLNK && !staysInside(project, path)) return leave(path, linkOut);
            std::vector<std::string> names;
            FileDescriptor opened;
            try {
                if (type == S_IFLNK) {
                    std::string target(PATH_MAX, '\0');
                    const ssize_t length = ::readlinkat(parent, name.c_str(), target.data(), target.size());
                    if (length < 0) fileError("cannot read", project / path);
                    target.resize(static_cast<std::size_t>(length));
                    fs::create_symlink(target, to);
                    return true;
                }
                opened = type == S_IFREG ? openToCopy(parent, name.c_str())
                                         : FileDescriptor(::openat(parent, name.c_str(),
                                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!opened) fileError("cannot read", project / path);
                if (type == S_IFREG) {
                    copyOpenFile(opened.get(), project / path, to);
                    return true;
                }
                if (::mkdir(to.c_str(), status.st_mode & 0777) != 0) fileError("cannot create", to);
                names = namesIn(opened.get(), project / path);
            } catch (const fs::filesystem_error&) {
                // What the project holds and this user cannot read (or the disk cannot take) stops
                // the pack: a package must not leave out what it does not name.
                throw ClientError("项目里的「" + Text::repairedUTF8(folder + "/" + path) + "」无法复制，已停止打包。");
            }
            for (const std::string& child : names) {
                struct stat inner;
                // Gone since it was listed: nothing to carry.
                if (::fstatat(opened.get(), child.c_str(), &inner, AT_SYMLINK_NOFOLLOW) == 0)
                    copy(opened.get(), child, path + "/" + child, inner);
            }
            return true;
        };
    fs::create_directories((into / item).parent_path());
    return copy(reached.parent.get(), reached.name, item, reached.status);
}

Migration::Contents Migration::contents(const fs::path& project) {
    Contents contents;
    if (!present(project / ".git")) {
        std::error_code unreadable;
        fs::recursive_directory_iterator walk(project, unreadable);
        // A folder that cannot be walked has nothing to carry.
        if (unreadable) return contents;
        for (auto entry = fs::begin(walk); entry != fs::end(walk); ++entry) {
            const fs::file_status status = entry->symlink_status();
            if (skipped.contains(entry->path().filename().string())) {
                if (fs::is_directory(status)) entry.disable_recursion_pending();
                continue;
            }
            if (!fs::is_directory(status) || fs::is_symlink(status))
                contents.items.push_back(entry->path().lexically_relative(project).string());
        }
        return contents;
    }

    Listing listed = listing(project);
    std::set<std::string> seen;
    std::vector<std::string> tracked;
    for (std::string& entry : listed.listed) {
        if (!seen.insert(entry).second) continue;
        // An untracked repository inside is listed as its folder.
        if (entry.ends_with('/')) entry.pop_back();
        // A deleted file stays listed: carrying finds it gone and carries nothing.
        tracked.push_back(std::move(entry));
    }
    std::sort(tracked.begin(), tracked.end());
    tracked.erase(std::unique(tracked.begin(), tracked.end()), tracked.end());

    std::vector<std::string> ignored;
    for (std::string& entry : listed.ignored) {
        if (!holdsSkippedName(entry)) ignored.push_back(std::move(entry));
    }

    // Device cards travel even when git ignores them.
    std::vector<std::string> extras;
    const std::string cardFolder(DeviceCard::folder);
    std::error_code unreadable;
    for (const fs::directory_entry& entry : fs::directory_iterator(project / cardFolder, unreadable)) {
        const std::string item = cardFolder + "/" + entry.path().filename().string();
        if (regular(entry.path()) && !std::binary_search(tracked.begin(), tracked.end(), item)) extras.push_back(item);
    }
    std::sort(extras.begin(), extras.end());

    contents.historyOutside = repositoryOutside(project);
    if (!contents.historyOutside) contents.items.push_back(".git");
    contents.items.insert(contents.items.end(), tracked.begin(), tracked.end());
    contents.items.insert(contents.items.end(), extras.begin(), extras.end());
    for (std::string& entry : ignored) {
        if (entry != cardFolder + "/" && !std::binary_search(extras.begin(), extras.end(), entry))
            contents.ignored.push_back(std::move(entry));
    }
    return contents;
}

Migration::Shelves Migration::pack(const std::vector<Routine>& routines, const std::vector<std::string>& outside,
                                   const fs::path& into, const NameRule& name) {
    std::map<std::string, std::vector<const Routine*>> groups;  // by folder, ascending
    for (const Routine& routine : routines) {
        if (routine.folder.starts_with('/')) groups[routine.folder].push_back(&routine);
    }
    Shelves shelves;
    for (const auto& [folder, group] : groups) {
        // Reports inside a packed project travel with it. (Clang 14 cannot capture a structured
        // binding, so it is captured by name.)
        const bool inside = std::any_of(outside.begin(), outside.end(), [&folder = folder](const std::string& project) {
            return folder == project || folder.starts_with(project + "/");
        });
        if (inside) continue;

        const std::string shelf = name(folder);
        const fs::path target = into / "reports" / shelf;
        fs::create_directories(target);
        std::vector<std::string> names;
        std::error_code unreadable;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, unreadable))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& fileName : names) {
            const std::string path = folder + "/" + fileName;
            if (!regular(path)) continue;
            const bool claimed = std::any_of(group.begin(), group.end(), [&](const Routine* routine) {
                return routine->file == path || namesReportOf(fileName, safeTitle(routine->title));
            });
            if (!claimed) continue;
            copyRegularFile(path, target / fileName);
            ++shelves.files;
        }
        shelves.list.push_back({folder, shelf});
    }
    return shelves;
}

Migration::Media Migration::pack(const std::vector<StudioAsset>& media, const StudioLibrary& from,
                                 const fs::path& into) {
    Media packed;
    std::set<UUID> seen;
    std::vector<const StudioAsset*> kept;
    std::uintmax_t total = 0;
    for (const StudioAsset& asset : media) {
        if (!seen.insert(asset.id).second) continue;
        const fs::path file = from.url(asset);
        if (regular(file)) {
            kept.push_back(&asset);
            total += fs::file_size(file);
        } else {
            packed.missing.push_back(asset.name);
        }
    }

    if (!FreeSpace::roomFor(total, into))
        throw FreeSpace::noRoom("宣发素材", total);

    const StudioLibrary target{into / "media"};
    for (const StudioAsset* asset : kept) copyRegularFile(from.url(*asset), target.prepare(*asset));
    packed.count = static_cast<std::int64_t>(kept.size());
    return packed;
}

}  // namespace brivel
