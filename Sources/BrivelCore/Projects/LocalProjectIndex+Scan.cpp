/*
 * Finds project folders on disk and returns them as a sorted index. Roots come from the home
 * folder, the working folders and the extra paths; each is walked depth first, and every folder
 * listed on the walk goes to FolderRecognition::recognise. One State carries the comparison data,
 * the worklist and the counters through the walk. The later passes need the complete set of items,
 * and sorting comes last because pass 2 addresses items by position.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/ProjectGuess.hpp"
#include "BrivelCore/Projects/FolderRecognition.hpp"

namespace brivel {

namespace {

using FolderRecognition::Entry;

// Where this platform mounts removable and other local file systems, in place of "/Volumes/" and
// "/Users/Shared/".
constexpr std::array<std::string_view, 3> mountFolders = {"/media/", "/mnt/", "/run/media/"};

// The descriptor stays open after listing, so later calls can look entries up relative to the very
// folder that was read, even if its path has come to name something else.
struct Listing {
    FileDescriptor directory;
    std::vector<Entry> entries;  // by name, so that a scan does not depend on the order on disk
};

// The folder's entries ("." and ".." left out), or the error that kept it from being listed.
// The folder is opened without following a link, so a folder swapped for a link meanwhile is not
// entered.
std::optional<Listing> list(const std::string& path, bool hidden, std::error_code& error) {
    Listing listing{FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), {}};
    if (!listing.directory) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // closedir also closes the descriptor its stream was built on, so the stream gets a duplicate
    // and listing.directory stays usable for the caller.
    const int reading = ::dup(listing.directory.get());
    DIR* stream = reading < 0 ? nullptr : ::fdopendir(reading);
    if (!stream) {
        error = std::error_code(errno, std::generic_category());
        if (reading >= 0) ::close(reading);
        return std::nullopt;
    }
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero beforehand. It is saved before closedir, which may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || (!hidden && name.starts_with('.'))) continue;
        listing.entries.push_back({std::string(name), entry->d_type});
    }
    const int failure = errno;
    ::closedir(stream);
    if (failure != 0) {
        error = std::error_code(failure, std::generic_category());
        return std::nullopt;
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return listing;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Ignored names are lower case and compared whole, so "Build" is excluded by that test and
// "build-tools" is not. The three words below match anywhere in the name.
bool excludedByName(const std::string& name) {
    if (name.starts_with('.') || LocalProjectIndex::ignored().contains(FolderRecognition::lowered(name))) return true;
    for (const std::string_view word : {"敏感", "凭证", "密码"})
        if (name.find(word) != std::string::npos) return true;
    return FolderRecognition::secretName(name);
}


}  // namespace

const std::set<std::string, std::less<>>& LocalProjectIndex::ignored() {
    static const std::set<std::string, std::less<>> names = {
        "node_modules", "bower_components", "vendor", "pods",    "carthage", "deriveddata", "__pycache__", "site-packages",
        "venv",         "env",              "dist",   "build",   "target",   "out",         "coverage",    "cache",
        "caches",       "tmp",              "temp",   "logs",    "checkpoints", "library",  "applications", "trash",
        "mnt",          "volumes",          "system", "private", "proc",     "dev",         "sys",         "lost+found"};
    return names;
}

LocalProjectIndex LocalProjectIndex::scan(const std::filesystem::path& home, const std::vector<std::filesystem::path>& extra,
                                          const std::vector<std::string>& working, const std::vector<CatalogEntry>& sessions,
                                          const Business& business, const Cancellation& cancellation) {
    // Step 1: what the recognition compares folders with.
    FolderRecognition::State state;
    state.sessions = &sessions;
    state.cancellation = cancellation;
    state.mounts = MountTable::current();
    // A stored file that does not read links nothing: the scan fails only when the home folder
    // cannot be listed or the task is cancelled.
    for (const StoredProductFile& stored : readableProductFiles(business.projectFiles))
        for (const std::string& folder : stored.file.localFolders.value_or(std::vector<std::string>()))
            state.linked.insert_or_assign(standardized(folder), stored.file);
    for (const CatalogEntry& entry : sessions)
        if (!entry.session.remote && entry.session.folder.starts_with('/') && ProjectGuess::name(entry.session.folder))
            state.sessionFolders.insert(standardized(entry.session.folder));
    for (const std::string& folder : working)
        if (folder.starts_with('/')) state.workingFolders.insert(standardized(folder));
    const std::string homePath = standardized(home.string());

    // Step 2: the roots.
    std::vector<std::filesystem::path> rootList;
    std::error_code error;
    // Hidden children are left out here, whereas the walk below lists them, so that recognition
    // also sees entries whose names begin with a dot.
    const auto homeListing = list(homePath, false, error);
    if (!homeListing) throw std::filesystem::filesystem_error("cannot list the home folder", home, error);
    for (const Entry& child : homeListing->entries) {
        const std::string lower = FolderRecognition::lowered(child.name);
        if (lower == "music" || lower == "movies" || lower == "pictures" || ignored().contains(lower)) continue;
        unsigned char type = child.type;
        // Some file systems report no entry type, so it is asked for relative to the open home
        // folder. A link is not followed and becomes DT_REG, which here just means "not a folder".
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(homeListing->directory.get(), child.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) rootList.push_back(std::filesystem::path(homePath) / child.name);
    }
    for (const std::string& folder : state.workingFolders) {
        // Folders under home are left to the walk from its children. The added slash keeps
        // "/home/ab" from counting as inside "/home/a".
        if (folder.starts_with(homePath + "/")) continue;
        const bool mounted = std::any_of(mountFolders.begin(), mountFolders.end(),
                                         [&](std::string_view prefix) { return folder.starts_with(prefix); });
        if (mounted && state.mounts.isLocal(folder).value_or(false)) rootList.emplace_back(folder);
    }
    rootList.insert(rootList.end(), extra.begin(), extra.end());
    std::vector<std::filesystem::path> ordered = rootList;
    // A path sorts before the paths beneath it, so a root nested in another comes later and is
    // dropped if the outer walk has already seen it. rootList itself keeps every candidate for
    // pass 2.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.string() < b.string(); });

    // Steps 3 and 4: each root, walked depth first.
    LocalProjectIndex index;
    // Standardized paths from all roots. Excluded and unreadable folders met on the walk are
    // entered too, as insertion comes before those tests, so neither is counted twice for one
    // path.
    std::set<std::string> seen;
    std::map<std::string, std::vector<LocalProject>> versionGroups;
    for (const std::filesystem::path& root : ordered) {
        const std::string path = standardized(root.string());
        if (path == "/" || path == homePath || seen.contains(path)) continue;
        char resolved[PATH_MAX];
        // A resolved path that differs means a link somewhere along the way, such as "/mnt/x"
        // leading to "/data/x"; the root is then refused and counted as unreadable.
        const bool resolves = ::realpath(path.c_str(), resolved) != nullptr;
        struct stat status {};
        if ((resolves && standardized(resolved) != path) || ::lstat(path.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || FolderRecognition::isPackage(lastComponent(path))) {
            ++state.unreadable;
            continue;
        }
        index.roots.emplace_back(path);
        state.worklist = {std::filesystem::path(path)};
        // The worklist is a stack: taking from the back makes the walk depth first. Nothing in
        // this loop pushes to it, so subfolders get in through the state handed to recognise.
        while (!state.worklist.empty()) {
            const std::filesystem::path folder = std::move(state.worklist.back());
            state.worklist.pop_back();
            checkCancellation(cancellation);
            const std::string folderPath = standardized(folder.string());
            if (!seen.insert(folderPath).second) continue;
            const std::string name = lastComponent(folderPath);
            if (excludedByName(name)) {
                ++state.excluded;
                continue;
            }
            auto listing = list(folderPath, true, error);
            if (!listing) {
                ++state.unreadable;
                continue;
            }
            ++index.visited;
            auto found = FolderRecognition::recognise(folder, folderPath, name, listing->directory.get(), listing->entries, state);
            if (!found) continue;
            // The group takes its copy before the project is moved into items. Groups are keyed by
            // the parent's path, which pass 2 looks up in seen.
            if (found->versionGroup) versionGroups[*found->versionGroup].push_back(found->project);
            index.items.push_back(std::move(found->project));
        }
    }
    index.unreadable = state.unreadable;
    index.excluded = state.excluded;

    // Step 5, pass 1: the dates of source folders go to the projects above them.
    for (LocalProject& item : index.items) {
        const auto date = state.sourceDates.find(item.id());
        // A project without a date counts as infinitely old, so any source date beyond distantPast
        // replaces it; an existing date only moves forward.
        if (date != state.sourceDates.end() && date->second > item.modified.value_or(Date::distantPast()))
            item.modified = date->second;
    }

    // Pass 2: a folder holding two or more version folders is one project of many versions.
    // Items and roots are looked up by path, so that many groups cost no more than many projects.
    std::unordered_map<std::string, std::size_t> itemIndex;
    // Positions are stored rather than pointers, because pass 2 appends to items and that may move
    // them. On a repeated id the first item is kept.
    for (std::size_t at = 0; at < index.items.size(); ++at) itemIndex.try_emplace(index.items[at].id(), at);
    std::unordered_set<std::string> rootPaths;
    for (const auto& root : rootList) rootPaths.insert(standardized(root.string()));
    for (const auto& group : versionGroups) {
        const std::string& parent = group.first;  // named, not bound: clang 14 cannot capture a binding
        const std::vector<LocalProject>& children = group.second;
        // A parent the walk never reached, for example one above a root, gets no project.
        if (!seen.contains(parent)) continue;
        auto found = itemIndex.find(parent);
        // With "v1" alone under "/p/app" and no item for "/p/app", nothing happens; with "v1" and
        // "v2" an item named "app" is added below, unless "/p/app" is a root. A parent that is
        // already an item takes part even with one child.
        if (children.size() < 2 && found == itemIndex.end()) continue;
        if (found == itemIndex.end() && !rootPaths.contains(parent)) {
            LocalProject added;
            added.directory = parent;
            added.name = lastComponent(parent);
            added.markers = {"多版本工程"};
            const std::string id = added.id();
            index.items.push_back(std::move(added));
            if (id == parent) found = itemIndex.try_emplace(id, index.items.size() - 1).first;
        }
        if (found == itemIndex.end()) continue;
        LocalProject* const item = &index.items[found->second];
        for (const LocalProject& child : children) {
            if (child.version) {
                const std::string from = item->version ? item->version->source.filename().string() : "";
                // A version held from package.json or Info.plist is kept. One read from a document
                // gives way to any child's version, and otherwise the child's must be newer.
                if (from != "package.json" && from != "Info.plist" &&
                    ((item->version && item->version->isDocument()) || child.version->newer(item->version)))
                    item->version = child.version;
            }
            if (child.modified && *child.modified > item->modified.value_or(Date::distantPast()))
                item->modified = child.modified;
        }
    }

    // Pass 3: all folders of one product file show its newest date.
    std::map<std::string, Date> productDates;
    // Dates are gathered first and written afterwards, since a later folder may hold the newest.
    // Folders of one file dated day 3, day 7 and not at all thus all show day 7.
    for (const LocalProject& item : index.items) {
        const auto linked = state.linked.find(item.id());
        if (linked == state.linked.end() || !item.modified) continue;
        Date& date = productDates.try_emplace(linked->second.id.text(), *item.modified).first->second;
        date = std::max(date, *item.modified);
    }
    for (LocalProject& item : index.items) {
        const auto linked = state.linked.find(item.id());
        if (linked == state.linked.end()) continue;
        const auto date = productDates.find(linked->second.id.text());
        item.modified = date == productDates.end() ? std::nullopt : std::optional<Date>(date->second);
    }

    // Pass 4: by name as a file browser orders names, then by path.
    std::stable_sort(index.items.begin(), index.items.end(), [](const LocalProject& a, const LocalProject& b) {
        const auto order = Text::localizedStandardCompare(a.name, b.name);
        if (order != 0) return order < 0;
        return a.id() < b.id();
    });
    return index;
}

}  // namespace brivel
