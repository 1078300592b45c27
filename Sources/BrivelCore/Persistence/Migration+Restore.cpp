// Restoring a migration package on this machine.

#include <sys/stat.h>

#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/FreeSpace.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/ZipArchive.hpp"
#include "BrivelCore/Persistence/Migration.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr const char* incomplete = "这个文件不是完整的 Brivel 迁移包。";
constexpr const char* tooNew = "迁移包来自更新的版本，请先更新 Brivel。";
constexpr const char* abnormal = "迁移包内容异常，已停止。";

// A folder itself, not a link to one: what is placed from the package and later cleaned up must
// be the package's own, never something a link points to.
bool realFolder(const fs::path& path) {
    std::error_code unreadable;
    return fs::symlink_status(path, unreadable).type() == fs::file_type::directory;
}

// Whether two folders lie on separate volumes; when that cannot be told (a folder is missing),
// the move that needs them tells what is wrong.
bool separateVolumes(const fs::path& one, const fs::path& other) {
    struct stat first, second;
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev != second.st_dev;
}

bool taken(const fs::path& path) {
    std::error_code unreadable;  // a place whose state cannot be read counts as taken
    return fs::symlink_status(path, unreadable).type() != fs::file_type::not_found;
}

// A name that stays one entry inside the folder it is placed in.
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Every entry below the folder, hidden ones included; a walk that cannot start counts none.
std::int64_t entries(const fs::path& folder) {
    std::error_code unreadable;
    fs::recursive_directory_iterator walk(folder, unreadable);
    std::int64_t count = 0;
    for (const auto end = fs::end(walk); !unreadable && walk != end; walk.increment(unreadable)) ++count;
    return count;
}

// The sentence for an entry of a packed folder that leads out of it: placed on this machine, a
// link there would have the workbench read a file of this machine as one of the team's (a device
// card, a routine's last report).
ClientError linkOut(const std::string& area, const std::string& folder, const fs::path& entry) {
    const std::string shown = Text::repairedUTF8(folder + "/" + entry.string());
    if (area == "projects" && entry.parent_path() == DeviceCard::folder && entry.extension() == ".md")
        return ClientError("迁移包里的设备卡片「" + shown + "」是指向项目以外的链接，已停止。");
    return ClientError("迁移包里的「" + shown + "」是指向项目以外的链接，已停止。");
}

// Refuses a project whose links lead out of it, by the rule packing keeps (Migration::staysInside).
void refuseLinksOut(const fs::path& project, const std::string& folder) {
    std::error_code unreadable;
    fs::recursive_directory_iterator walk(project, unreadable);  // links to folders are not entered
    for (const auto end = fs::end(walk); !unreadable && walk != end; walk.increment(unreadable)) {
        if (!walk->is_symlink(unreadable)) continue;
        const fs::path entry = walk->path().lexically_relative(project);
        if (!Migration::staysInside(project, entry)) throw linkOut("projects", folder, entry);
    }
    if (unreadable) throw ClientError(abnormal);
}

// A shelf holds the report files packing copied, and nothing else: a link there could name any
// file of this machine as a routine's report.
void refuseShelfEntries(const fs::path& shelf, const std::string& folder) {
    std::error_code unreadable;
    for (fs::directory_iterator walk(shelf, unreadable), end; !unreadable && walk != end; walk.increment(unreadable)) {
        const fs::file_type type = walk->symlink_status(unreadable).type();
        if (type == fs::file_type::symlink) throw linkOut("reports", folder, walk->path().filename());
        if (type != fs::file_type::regular) throw ClientError(abnormal);
    }
    if (unreadable) throw ClientError(abnormal);
}

// Whether `path` is a place the restore made: a placed project's folder or a path below it, or a
// placed report file.
bool placedHere(const std::string& path, const std::map<std::string, std::string>& moved) {
    if (fs::path(path).lexically_normal() != fs::path(path)) return false;  // a ".." could climb out again
    for (const auto& [old, place] : moved) {
        if (path == place || (path.starts_with(place) && path.size() > place.size() && path[place.size()] == '/'))
            return true;
    }
    return false;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;  // clean-up after a failure: the failure itself is what the caller hears
    fs::remove_all(path, ignored);
}

template <class T>
T decodedFile(const fs::path& file) {
    try {
        return decodeJson<T>(Files::readFile(file));
    } catch (const DecodingError&) {
        throw ClientError(incomplete);
    } catch (const fs::filesystem_error&) {
        throw ClientError(incomplete);
    }
}

}  // namespace

Migration::Summary Migration::restore(const fs::path& package, const fs::path& into, const fs::path& database,
                                      const StudioLibrary& library) {
    const TemporaryFolder work = workFolder(unpackPrefix);
    Unpacked unpacked = unpack(package, work.path(), into);
    const fs::path folder = work.path() / packageFolder;

    Summary summary;
    std::vector<fs::path> placedMedia;
    try {
        TeamDatabase carried(folder / "team.sqlite3");

        for (const auto& [old, shelf] : unpacked.shelves) {
            for (const fs::directory_entry& entry : fs::directory_iterator(shelf)) {
                const std::string name = entry.path().filename().string();
                unpacked.paths[old + "/" + name] = (shelf / name).string();
                ++summary.reports;
            }
        }
        carried.relocate(unpacked.paths);

        std::vector<TeamDatabase::MovedTurn> moved;
        for (const Talk& talk : unpacked.talks) {
            const auto found = unpacked.paths.find(talk.project);
            const std::string& project = found != unpacked.paths.end() ? found->second : talk.project;
            for (const ToolTurn& turn : talk.turns) moved.push_back({project, turn});
            summary.conversations += static_cast<std::int64_t>(talk.turns.size());
        }
        carried.adopt(moved);

        Archive archive = carried.load(std::nullopt);
        if (archive.business) {
            Business& business = *archive.business;
            if (business.resources) {
                for (TeamResource& resource : *business.resources) {
                    if (const auto found = unpacked.paths.find(resource.project); found != unpacked.paths.end())
                        resource.project = found->second;
                }
            }
            if (business.routines) {
                for (Routine& routine : *business.routines) {
                    if (const auto found = unpacked.shelves.find(routine.folder); found != unpacked.shelves.end())
                        routine.folder = found->second.string();
                    // The last result is read into the next run's prompt: only a file the package
                    // brought (moved by the path map) may be, never a path of this machine it named.
                    if (routine.file && !placedHere(*routine.file, unpacked.paths)) {
                        routine.file.reset();
                        routine.fileDay.reset();
                    }
                }
            }
            const StudioLibrary packed{folder / "media"};
            const bool packedMedia = realFolder(packed.folder);
            for (const Campaign& campaign : business.campaigns.value_or(std::vector<Campaign>())) {
                for (const StudioAsset& asset : campaign.assets.value_or(std::vector<StudioAsset>())) {
                    const fs::path source = packed.url(asset);
                    // A file this machine already has stays, and so does one reached through a link
                    // instead of the package's own folders; the package's copy goes with the work folder.
                    if (!packedMedia || !realFolder(source.parent_path()) || !regular(source) ||
                        taken(library.url(asset)))
                        continue;
                    const fs::path target = library.prepare(asset);
                    Files::move(source, target);
                    placedMedia.push_back(target);
                    Files::setMode(target, Files::privateFileMode);
                }
            }
        }

        for (const auto& [old, place] : unpacked.paths)
            summary.devices += static_cast<std::int64_t>(DeviceCard::load(place).size());
        archive.projects.reconnect(true);
        carried.save(archive, {});
        carried.backup(database);
    } catch (...) {
        // The report files of the path map go with their shelves.
        for (const fs::path& placed : unpacked.placed) removeQuietly(placed);
        for (const fs::path& file : placedMedia) removeQuietly(file);
        throw;
    }

    summary.projects = static_cast<std::int64_t>(unpacked.manifest.projects.size());
    summary.files = unpacked.files;
    summary.media = static_cast<std::int64_t>(placedMedia.size());
    return summary;
}

Migration::Unpacked Migration::unpack(const fs::path& package, const fs::path& work, const fs::path& into) {
    std::uintmax_t size = 0;
    try {
        const Part parts[] = {manifestPart, conversationsPart};
        std::vector<std::string> names;
        for (const Part& part : parts) names.push_back(std::string(packageFolder) + "/" + std::string(part.name));
        const ZipArchive::Declared declared = ZipArchive::declared(package, names);
        size = declared.content;
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const auto& file = declared.files[i];
            if (file && *file > parts[i].largest) throw oversized(parts[i], *file, "已停止。");
        }
    } catch (const ZipArchive::Error&) {
        throw ClientError(incomplete);
    } catch (const std::system_error&) {
        throw ClientError(incomplete);
    }
    // What the entries declare is all that extracting may write (more refuses the package), so
    // room for it is checked before anything is written: in the work folder, and where the
    // folders are placed when that is another volume (the move copies them).
    if (!FreeSpace::roomFor(size, work) || (separateVolumes(work, into) && !FreeSpace::roomFor(size, into)))
        throw FreeSpace::noRoom("迁移包解开后", size);
    try {
        ZipArchive::extract(package, work);
    } catch (const ZipArchive::Error&) {
        throw ClientError(incomplete);
    } catch (const std::system_error&) {
        throw ClientError(incomplete);
    }

    // Every part is read from the package itself: a link in its place could lead anywhere.
    const fs::path folder = work / packageFolder;
    if (!realFolder(folder) || !regular(folder / "manifest.json") || !regular(folder / "conversations.json") ||
        !regular(folder / "team.sqlite3"))
        throw ClientError(incomplete);
    // A packed database is one self-contained file. Companions beside it would be opened with it,
    // and one that is a link would have SQLite write through it.
    for (const char* companion : {"team.sqlite3-wal", "team.sqlite3-shm", "team.sqlite3-journal"}) {
        if (taken(folder / companion)) throw ClientError(abnormal);
    }
    Unpacked unpacked;
    unpacked.manifest = decodedFile<Manifest>(folder / manifestPart.name);
    unpacked.talks = decodedFile<std::vector<Talk>>(folder / conversationsPart.name);
    const Manifest& manifest = unpacked.manifest;
    if (manifest.format != 1 && manifest.format != 2) throw ClientError(tooNew);

    const std::vector<Manifest::Shelf> shelves = manifest.shelves.value_or(std::vector<Manifest::Shelf>());
    // Nothing is placed before every folder has been checked. A path must be absolute, since it
    // becomes a path that relocation looks for in every stored text; a folder is named once in
    // its area, since it can be placed only once.
    std::set<std::pair<std::string_view, std::string>> named;
    const auto check = [&](const std::string& path, const std::string& name, const char* area) {
        if (!plainName(name) || !path.starts_with('/') || !realFolder(folder / area) ||
            !realFolder(folder / area / name) || !named.emplace(area, name).second)
            throw ClientError(abnormal);
    };
    for (const Manifest::Project& project : manifest.projects) {
        check(project.path, project.folder, "projects");
        // Device cards are read from the placed project: through a link they would come from
        // anywhere on this machine.
        std::error_code unreadable;  // a place that cannot be read holds no link to follow
        if (fs::is_symlink(fs::symlink_status(folder / "projects" / project.folder / DeviceCard::folder, unreadable)))
            throw ClientError(abnormal);
        refuseLinksOut(folder / "projects" / project.folder, project.folder);
    }
    for (const Manifest::Shelf& shelf : shelves) {
        check(shelf.path, shelf.folder, "reports");
        refuseShelfEntries(folder / "reports" / shelf.folder, shelf.folder);
    }

    const fs::path base = fs::weakly_canonical(into);
    const auto place = [&](const fs::path& source, const std::string& name) {
        fs::path target = base / name;
        for (int number = 2; taken(target); ++number) target = base / (name + " " + std::to_string(number));
        Files::move(source, target);
        unpacked.placed.push_back(target);
        return target;
    };
    try {
        for (const Manifest::Project& project : manifest.projects) {
            const fs::path target = place(folder / "projects" / project.folder, project.folder);
            unpacked.paths[project.path] = target.string();
            unpacked.files += entries(target);
        }
        for (const Manifest::Shelf& shelf : shelves)
            unpacked.shelves[shelf.path] = place(folder / "reports" / shelf.folder, shelf.folder);
    } catch (...) {
        for (const fs::path& target : unpacked.placed) removeQuietly(target);
        throw;
    }
    return unpacked;
}

}  // namespace brivel
