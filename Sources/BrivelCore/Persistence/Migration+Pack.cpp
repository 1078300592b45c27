// Packing a team into a migration package.

#include <fcntl.h>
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
// paths with bad bytes replaced, as the package names them.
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
        Listing listing;
        for (const std::string& path : tree->tracked) listing.listed.push_back(Text::repairedUTF8(path));
        for (const WorkingTree::Change& change : tree->changes) {
            if (change.letters == "??") listing.listed.push_back(Text::repairedUTF8(change.path));
        }
        for (const std::string& path : tree->ignored) listing.ignored.push_back(Text::repairedUTF8(path));
        return listing;
    } catch (const WorkingTree::Bounded&) {
        throw ClientError("项目「" + Text::repairedUTF8(project.filename().string()) +
                          "」的 git 仓库读取超出了时间或内存的限度（仓库里可能有管道文件或异常大的文件），已停止打包。");
    } catch (const WorkingTree::Unreadable&) {
        throw unreadable();
    }
}

// Copies a regular file without ever blocking on what appears at its name: a FIFO put there
// since it was listed is not opened for reading.
void copyRegularFile(const fs::path& from, const fs::path& to) {
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!source || ::fstat(source.get(), &status) != 0)
        throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
    if (!S_ISREG(status.st_mode))
        throw fs::filesystem_error("cannot read", from, std::make_error_code(std::errc::invalid_argument));
    FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 0777));
    if (!target) throw fs::filesystem_error("cannot create", to, std::error_code(errno, std::generic_category()));
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
        if (count == 0) break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t result = ::write(target.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
            if (result < 0 && errno == EINTR) continue;
            if (result < 0) throw fs::filesystem_error("cannot write", to, std::error_code(errno, std::generic_category()));
            written += result;
        }
    }
    if (target.close() != 0) throw fs::filesystem_error("cannot write", to, std::error_code(errno, std::generic_category()));
}

bool present(const fs::path& path) {
    std::error_code unreadable;
    return fs::exists(fs::symlink_status(path, unreadable));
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
    const TemporaryFolder work("brivel-pack-");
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
        for (const std::string& entry : contents.ignored) summary.notIncluded.push_back(folder + "/" + entry);
        for (const std::string& item : contents.items) {
            fs::create_directories((target / item).parent_path());
            if (carry(source, item, target, folder, summary)) ++summary.files;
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
    Files::writeFileAtomically(package / "manifest.json", encodeJson(manifest));
    std::vector<Talk> talks;
    for (const auto& [path, turns] : projects) talks.push_back({path, turns});
    Files::writeFileAtomically(package / "conversations.json", encodeJson(talks));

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
    const fs::path from = project / item;
    const fs::path to = into / item;
    struct stat status;
    // Listed a moment ago and gone now: nothing to carry, as for a deleted file.
    if (::lstat(from.c_str(), &status) != 0) return false;
    const auto leave = [&](const std::string& why) {
        const std::string shown = Text::repairedUTF8(folder + "/" + item);
        summary.notIncluded.push_back(shown);
        summary.leftOut.push_back("「" + shown + "」" + why + "，没有打包。");
        return false;
    };
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode))
        return leave("不是普通文件（套接字、管道或设备）");
    if (S_ISLNK(status.st_mode) && !staysInside(project, item)) return leave("是指向项目以外的链接");
    std::vector<std::string> names;
    try {
        if (S_ISLNK(status.st_mode)) {
            fs::create_symlink(fs::read_symlink(from), to);
            return true;
        }
        if (S_ISREG(status.st_mode)) {
            copyRegularFile(from, to);
            return true;
        }
        fs::create_directory(to, from);
        for (const fs::directory_entry& entry : fs::directory_iterator(from)) names.push_back(entry.path().filename());
    } catch (const fs::filesystem_error&) {
        // What the project holds and this user cannot read (or the disk cannot take) stops the
        // pack: a package must not leave out what it does not name.
        throw ClientError("项目里的「" + Text::repairedUTF8(folder + "/" + item) + "」无法复制，已停止打包。");
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) carry(project, item + "/" + name, into, folder, summary);
    return true;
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
        if (present(project / entry)) tracked.push_back(std::move(entry));  // deleted files drop out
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

    contents.items.push_back(".git");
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
