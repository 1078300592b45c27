#include "BrivelCore/Foundation/WorkingTree.hpp"

#include <git2.h>
#include <git2/sys/repository.h>
#include <limits.h>
#include <stdlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/Reach.hpp"

namespace brivel {

namespace {

// The window in which libgit2 maps pack files.
constexpr std::size_t packWindow = std::size_t{32} << 20;

// Whether one more window of a pack could be mapped now: a read that libgit2 gave up while none
// can (it words a failed mapping as whatever it was looking up) stopped at the memory bound.
bool roomForAWindow() {
    void* probe = ::mmap(nullptr, packWindow, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    ::munmap(probe, packWindow);
    return true;
}

// Once for the process: libgit2 set up, ownership checked as git checks it, and the extensions
// that matter only to fetching and packing accepted, so that a partial clone can be read (it
// never fetches what it lacks here).
void prepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 1);
        // A sparse checkout turns on per-worktree configuration; libgit2 reads only the shared
        // file, which is what this reader wants of a repository's configuration anyway.
        const char* extensions[] = {"partialclone", "preciousobjects", "worktreeconfig"};
        git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, std::size(extensions));
        // Pack files are mapped in windows of 1 GiB by default on 64-bit systems, more than the
        // worker's bound leaves room for beside the copy of its parent: a pack of a gigabyte
        // would then be unreadable. A status reads little of a pack, in small windows.
        git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, packWindow);
        git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, static_cast<std::size_t>(256) << 20);
    });
}

// Whether libgit2's last error is the memory bound: it reads repository files whole (one larger
// than the memory it may hold fails to allocate) and maps pack files, and a mapping the address
// space cannot take fails as the system's "out of memory" text.
bool atMemoryBound(const git_error* error) {
    if (error == nullptr) return false;
    if (error->klass == GIT_ERROR_NOMEMORY) return true;
    return error->klass == GIT_ERROR_OS && error->message != nullptr &&
           std::string_view(error->message).ends_with(std::strerror(ENOMEM));
}

[[noreturn]] void fail(const char* what, int code) {
    const git_error* error = git_error_last();
    if (atMemoryBound(error)) throw WorkingTree::Bounded(std::string(what) + ": out of memory");
    throw WorkingTree::Unreadable(std::string(what) + ": " + (error && error->message ? error->message : "libgit2") +
                                  " (" + std::to_string(code) + ")");
}

void check(int code, const char* what) {
    if (code < 0) fail(what, code);
}

using HeldIndex = Held<git_index, git_index_free>;
using HeldStatus = Held<git_status_list, git_status_list_free>;

// A path as git itself writes them: relative, without empty, "." or ".." components and
// never inside ".git". libgit2 reads others from a crafted index; joined to a folder, they would
// name places outside the working tree.
bool plainPath(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);  // a folder listed as one entry
    if (path.empty() || path.front() == '/') return false;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (part.size() == 4 && (part[0] == '.') && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
            (part[3] | 0x20) == 't')
            return false;
        start = end + 1;
    }
    return true;
}

// A folder this deep below the top is not walked into: libgit2 gives up on a tree nested past
// 100 folders, and a walk of our own names such a folder as one entry.
constexpr int deepest = 64;
using HeldTree = Held<git_tree, git_tree_free>;

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// ".git" as git takes it for a working tree's top: its folder, or a file naming one elsewhere
// (a submodule, another worktree); a link to either is followed, as git follows it.
bool holdsGit(const std::string& folder) {
    struct stat status {};
    const std::string dotGit = (folder == "/" ? "" : folder) + "/.git";
    return ::stat(dotGit.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
}

std::string letterOf(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED: return "A";
        case GIT_DELTA_DELETED: return "D";
        case GIT_DELTA_MODIFIED: return "M";
        case GIT_DELTA_TYPECHANGE: return "T";
        default: return " ";
    }
}

// The porcelain letters of a conflicted path, from the stages the index holds for it.
std::string conflictLetters(git_index* index, const char* path) {
    const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
    if (git_index_conflict_get(&ancestor, &ours, &theirs, index, path) < 0) return "UU";
    const int stages = (ancestor ? 1 : 0) | (ours ? 2 : 0) | (theirs ? 4 : 0);
    switch (stages) {
        case 1: return "DD";
        case 2: return "AU";
        case 3: return "UD";
        case 4: return "UA";
        case 5: return "DU";
        case 6: return "AA";
        default: return "UU";
    }
}

std::string lettersOf(const git_status_entry& entry, git_index* index, const char* path) {
    const unsigned int status = entry.status;
    if (status & GIT_STATUS_CONFLICTED) return conflictLetters(index, path);
    if (status == GIT_STATUS_WT_NEW) return "??";
    std::string letters = "  ";
    if (status & GIT_STATUS_INDEX_NEW) letters[0] = 'A';
    else if (status & GIT_STATUS_INDEX_MODIFIED) letters[0] = 'M';
    else if (status & GIT_STATUS_INDEX_DELETED) letters[0] = 'D';
    else if (status & GIT_STATUS_INDEX_TYPECHANGE) letters[0] = 'T';
    if (status & GIT_STATUS_WT_MODIFIED) letters[1] = 'M';
    else if (status & GIT_STATUS_WT_DELETED) letters[1] = 'D';
    else if (status & GIT_STATUS_WT_TYPECHANGE) letters[1] = 'T';
    else if (status & GIT_STATUS_WT_UNREADABLE) letters[1] = 'M';
    return letters;
}

struct Repository {
    Held<git_repository, git_repository_free> handle;

    git_repository* get() const { return handle.get(); }

    HeldIndex index() const {
        git_index* index = nullptr;
        check(git_repository_index(&index, get()), "index");
        return HeldIndex(index);
    }

    // The tree of HEAD, or nothing on a branch without commits.
    HeldTree headTree() const {
        git_reference* head = nullptr;
        const int found = git_repository_head(&head, get());
        if (found == GIT_EUNBORNBRANCH || found == GIT_ENOTFOUND) return nullptr;
        check(found, "HEAD");
        Held<git_reference, git_reference_free> held(head);
        git_object* tree = nullptr;
        check(git_reference_peel(&tree, head, GIT_OBJECT_TREE), "HEAD tree");
        return HeldTree(reinterpret_cast<git_tree*>(tree));
    }

    // Opens exactly the repository whose ".git" is in `top`, with `top` as its work tree
    // whatever its configuration says; no environment variable takes part.
    static std::unique_ptr<Repository> at(const std::string& top) {
        prepareLibrary();
        git_repository* opened = nullptr;
        check(git_repository_open_ext(&opened, top.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr), "open");
        auto repository = std::make_unique<Repository>();
        repository->handle.reset(opened);
        // Set only when it differs: libgit2 1.5 loses memory when it is set to what it already is.
        const char* workdir = git_repository_workdir(opened);
        if (workdir == nullptr || std::string_view(workdir) != (top == "/" ? top : top + "/"))
            check(git_repository_set_workdir(opened, top.c_str(), 0), "work tree");
        return repository;
    }
};

// --- what files hashed to --------------------------------------------------------------------

// A work file as the system stats it: while all of this stays, its content hashes as it did.
struct FileKey {
    std::string path;  // absolute
    std::int64_t size = 0, device = 0, inode = 0;
    std::int64_t modified = 0, modifiedNanoseconds = 0, changed = 0, changedNanoseconds = 0;

    bool operator==(const FileKey&) const = default;

    static FileKey of(const std::string& path, const struct stat& status) {
        return {path,
                static_cast<std::int64_t>(status.st_size),
                static_cast<std::int64_t>(status.st_dev),
                static_cast<std::int64_t>(status.st_ino),
                status.st_mtim.tv_sec,
                status.st_mtim.tv_nsec,
                status.st_ctim.tv_sec,
                status.st_ctim.tv_nsec};
    }
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const {
        std::size_t hash = std::hash<std::string>()(key.path);
        for (const std::int64_t part : {key.size, key.inode, key.modified, key.modifiedNanoseconds, key.changed,
                                        key.changedNanoseconds})
            hash = hash * 1'099'511'628'211u ^ static_cast<std::size_t>(part);
        return hash;
    }
};

using Hashes = std::unordered_map<FileKey, git_oid, FileKeyHash>;
using Learned = std::vector<std::pair<FileKey, git_oid>>;

// What tracked files whose times no longer match the index hashed to, kept by this process for
// every read: nothing here writes the index, so after a project is copied or restored every file
// differs from it in its times and libgit2 would hash each one again on every read. A worker
// reads the copy it was forked with and hands back what it hashed.
class HashCache {
public:
    static std::shared_ptr<const Hashes> known() {
        const std::lock_guard held(lock());
        return current();
    }

    static void learn(const Learned& learned) {
        if (learned.empty()) return;
        const std::lock_guard held(lock());
        // A copy made whole before it is shared: a worker forked meanwhile reads the old one.
        auto next = current() && current()->size() + learned.size() <= most ? std::make_shared<Hashes>(*current())
                                                                              : std::make_shared<Hashes>();
        for (const auto& [key, id] : learned) next->insert_or_assign(key, id);
        current() = std::move(next);
    }

private:
    // Far more files than a project holds, at a few hundred bytes each.
    static constexpr std::size_t most = std::size_t{1} << 19;

    static std::mutex& lock() {
        static std::mutex lock;
        return lock;
    }
    static std::shared_ptr<const Hashes>& current() {
        static std::shared_ptr<const Hashes> hashes;
        return hashes;
    }
};

// A file changed this recently may change again within the same tick of its times: what it
// hashes to now is not kept (git calls such a file racy).
constexpr std::int64_t settledSeconds = 2;

// An opened working tree, read in this process.
class Tree {
public:
    // Opens the working tree around `folder`, with an index whose files' times are brought up
    // to the work files' wherever `known` (or a hash made now) shows their content unchanged.
    static std::optional<Tree> open(const std::string& folder, const Hashes* known, Learned& learned);

    const std::string& top() const { return top_; }
    const std::string& prefix() const { return prefix_; }
    // What one status pass over the folder finds: what changed, and what git ignores.
    struct Status {
        std::vector<WorkingTree::Change> changes;
        std::vector<std::string> ignored;
    };
    Status status(bool changes, bool ignored) const;
    std::vector<std::string> tracked() const;
    std::vector<std::string> submodules() const;

private:
    // What a walk of the folder finds that the index does not hold.
    struct Walked {
        std::vector<WorkingTree::Change> untracked;
        std::vector<std::string> ignored;
    };
    // Lists the untracked and ignored entries by walking the folder, for a tree libgit2 cannot
    // walk: links are never followed, a nested repository and a folder at `deepest` are one
    // entry each.
    Walked walk() const;
    void walkFolder(int parent, const std::string& name, const std::string& path, int depth,
                    const std::set<std::string>& files, const std::set<std::string>& folders, Walked& walked) const;
    bool ignoredPath(const std::string& path) const;
    // Puts in place of the repository's index a copy in memory in which each tracked file whose
    // times or inode differ from the work file's (or are too close to the index's own to tell,
    // as after a copy) but whose content is unchanged carries the work file's: libgit2 then
    // hashes none of them. What is hashed for it is added to `learned`.
    void settleIndex(const Hashes* known, Learned& learned);
    // The status list for `options`; when libgit2 cannot walk the untracked files, the one that
    // leaves them out, and `walked` is set.
    HeldStatus statusList(git_status_options& options, bool& walked) const;

    Tree(std::unique_ptr<Repository> repository, std::string top, std::string prefix)
        : repository_(std::move(repository)), top_(std::move(top)), prefix_(std::move(prefix)) {}

    std::unique_ptr<Repository> repository_;
    std::string top_;
    std::string prefix_;
};

std::optional<Tree> Tree::open(const std::string& folder, const Hashes* known, Learned& learned) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return std::nullopt;
    std::string top = resolved;
    if (!isFolder(top)) return std::nullopt;
    while (!holdsGit(top)) {
        if (top == "/") return std::nullopt;
        const std::size_t slash = top.rfind('/');
        top = slash == 0 ? "/" : top.substr(0, slash);
    }
    std::string prefix = std::string(resolved).substr(top == "/" ? 1 : top.size());
    if (!prefix.empty()) prefix = prefix.substr(1) + "/";
    // Inside the repository's own folder there is no working tree.
    for (std::size_t start = 0; start < prefix.size();) {
        const std::size_t end = prefix.find('/', start);
        if (prefix.compare(start, end - start, ".git") == 0) return std::nullopt;
        start = end + 1;
    }
    Tree tree(Repository::at(top), top, prefix);
    tree.settleIndex(known, learned);
    return tree;
}

void Tree::settleIndex(const Hashes* known, Learned& learned) {
    const HeldIndex disk = repository_->index();
    struct stat indexFile {};
    const std::string indexPath = std::string(git_repository_path(repository_->get())) + "index";
    if (::stat(indexPath.c_str(), &indexFile) != 0 || !S_ISREG(indexFile.st_mode)) return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto before = [](const timespec& one, const timespec& other) {
        return one.tv_sec < other.tv_sec || (one.tv_sec == other.tv_sec && one.tv_nsec < other.tv_nsec);
    };

    // First what each entry needs: most need nothing, and then the repository's index serves.
    struct Settled {
        std::size_t entry;
        bool unchanged;     // the work file's stat goes into the entry
        struct stat file;   // else the entry's times are cleared, so that libgit2 compares it
    };
    std::vector<Settled> settled;
    const FileDescriptor top(::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return;
    // Entries come sorted, so those of one folder come together: each folder is opened once.
    std::string folderPath;
    FileDescriptor folder;
    const std::size_t count = git_index_entrycount(disk.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry& entry = *git_index_get_byindex(disk.get(), i);
        struct stat file {};
        if (git_index_entry_stage(&entry) != 0 || (entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) ||
            (entry.mode != GIT_FILEMODE_BLOB && entry.mode != GIT_FILEMODE_BLOB_EXECUTABLE) || !plainPath(entry.path))
            continue;
        const std::string_view path = entry.path;
        const std::size_t slash = path.rfind('/');
        const std::string_view parent = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (parent.empty()) {
            folder.reset();
            folderPath.clear();
        } else if (!folder || parent != folderPath) {
            folderPath = parent;
            // One folder at a time: a tracked folder that became a link leads nowhere else, as
            // libgit2 takes it for a file and its entries for deleted.
            const Reached reached = reach(top.get(), folderPath);
            folder.reset(reached.how == Reached::found && S_ISDIR(reached.status.st_mode)
                             ? ::openat(reached.parent.get(), reached.name.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1);
        }
        const int base = parent.empty() ? top.get() : folder.get();
        const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        // Not there, or no file: libgit2 tells what it is.
        if (base < 0 || ::fstatat(base, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
        const bool same = entry.file_size == static_cast<std::uint32_t>(file.st_size) &&
                          entry.mtime.seconds == static_cast<std::int32_t>(file.st_mtim.tv_sec) &&
                          entry.mtime.nanoseconds == static_cast<std::uint32_t>(file.st_mtim.tv_nsec) &&
                          entry.ctime.seconds == static_cast<std::int32_t>(file.st_ctim.tv_sec) &&
                          entry.ctime.nanoseconds == static_cast<std::uint32_t>(file.st_ctim.tv_nsec) &&
                          entry.ino == static_cast<std::uint32_t>(file.st_ino) && entry.uid == file.st_uid &&
                          entry.gid == file.st_gid;
        // A file changed as late as the index was written may have changed unseen (git's racy case).
        const bool racy = !before(file.st_mtim, indexFile.st_mtim);
        if (same && !racy) continue;
        // Another size than the index records is a change libgit2 tells without hashing; a size of
        // 0 recorded is one it does not trust.
        if (entry.file_size != 0 && entry.file_size != static_cast<std::uint32_t>(file.st_size)) continue;
        const FileKey key = FileKey::of(top_ + "/" + entry.path, file);
        git_oid id {};
        const auto found = known ? known->find(key) : Hashes::const_iterator();
        if (known && found != known->end()) {
            id = found->second;
        } else if (
            // Hashed in the folder reached above, not by a path that a link could lead elsewhere;
            // the entry's own path picks its filters.
            const std::string within = "/proc/self/fd/" + std::to_string(base) + "/" + name;
            git_repository_hashfile(&id, repository_->get(), within.c_str(), GIT_OBJECT_BLOB, entry.path) == 0) {
            const timespec still{file.st_ctim.tv_sec + settledSeconds, file.st_ctim.tv_nsec};
            if (before(still, now)) learned.emplace_back(key, id);
        } else {
            git_error_clear();  // libgit2 compares it itself, and tells what it finds
            continue;
        }
        const bool unchanged = git_oid_equal(&id, &entry.id);
        // A changed file whose stat already differs is found by libgit2 as it is.
        if (unchanged || same) settled.push_back({i, unchanged, file});
    }
    if (settled.empty()) return;

    // A copy in memory with the settled entries: it has no time of its own, so libgit2 takes no
    // entry of it for racy, and the racy ones were decided above.
    git_index* created = nullptr;
    if (git_index_new(&created) != 0) return;
    const HeldIndex memory(created);
    if (git_index_set_caps(memory.get(), git_index_caps(disk.get())) != 0) return;
    auto next = settled.begin();
    for (std::size_t i = 0; i < count; ++i) {
        git_index_entry entry = *git_index_get_byindex(disk.get(), i);
        if (!plainPath(entry.path)) continue;  // named nowhere in the work tree; libgit2 refuses to add it
        if (next != settled.end() && next->entry == i) {
            const struct stat& file = next->file;
            if (next->unchanged) {
                entry.file_size = static_cast<std::uint32_t>(file.st_size);
                entry.mtime = {static_cast<std::int32_t>(file.st_mtim.tv_sec), static_cast<std::uint32_t>(file.st_mtim.tv_nsec)};
                entry.ctime = {static_cast<std::int32_t>(file.st_ctim.tv_sec), static_cast<std::uint32_t>(file.st_ctim.tv_nsec)};
                entry.ino = static_cast<std::uint32_t>(file.st_ino);
                entry.dev = static_cast<std::uint32_t>(file.st_dev);
                entry.uid = file.st_uid;
                entry.gid = file.st_gid;
            } else {
                entry.mtime = {0, 0};
            }
            ++next;
        }
        // The repository's own index stays in use when its entries cannot all be copied.
        if (git_index_add(memory.get(), &entry) != 0) {
            git_error_clear();
            return;
        }
    }
    if (git_repository_set_index(repository_->get(), memory.get()) != 0) git_error_clear();
}

Tree::Status Tree::status(bool changes, bool ignored) const {
    // Submodules are left to the two looks below, which compare commits only: libgit2 would
    // otherwise look for changes inside them. Changes and ignored entries come from one pass, so
    // that each file is compared (and hashed, when its times cannot tell) once.
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = changes ? GIT_STATUS_SHOW_INDEX_AND_WORKDIR : GIT_STATUS_SHOW_WORKDIR_ONLY;
    // The index is the settled copy in memory, not read again.
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                    GIT_STATUS_OPT_EXCLUDE_SUBMODULES | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH | GIT_STATUS_OPT_NO_REFRESH;
    if (ignored) options.flags |= GIT_STATUS_OPT_INCLUDE_IGNORED;
    std::string folder = prefix_.empty() ? std::string() : prefix_.substr(0, prefix_.size() - 1);
    char* paths[] = {folder.data()};
    if (!folder.empty()) options.pathspec = {paths, 1};

    const HeldIndex index = repository_->index();
    bool walked = false;
    const HeldStatus list = statusList(options, walked);
    git_status_list* listed = list.get();

    Status found;
    std::map<std::string, std::string> letters;  // path from the top → letters
    if (walked) {
        Walked walk = this->walk();
        for (const WorkingTree::Change& change : walk.untracked) letters[change.path] = change.letters;
        if (ignored) found.ignored = std::move(walk.ignored);
    }
    const std::size_t count = git_status_list_entrycount(listed);
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git_status_byindex(listed, i);
        if (entry->status & GIT_STATUS_IGNORED) {
            if (ignored && entry->index_to_workdir != nullptr) found.ignored.push_back(entry->index_to_workdir->old_file.path);
            continue;
        }
        const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
        if (!changes || delta == nullptr || entry->status == GIT_STATUS_CURRENT) continue;
        const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
        std::string shown = lettersOf(*entry, index.get(), path);
        // A file left out of a sparse checkout is not compared with the work tree, as git does not.
        const git_index_entry* indexed = git_index_get_bypath(index.get(), path, 0);
        if (indexed && (indexed->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) && shown != "??") shown[1] = ' ';
        if (shown != "  ") letters[path] = shown;
    }
    std::erase_if(found.ignored, [&](const std::string& path) { return !path.starts_with(prefix_); });
    for (std::string& path : found.ignored) path.erase(0, prefix_.size());
    if (!changes) return found;

    // Submodules: the recorded commit in HEAD against the index's, then the index's against the
    // commit checked out in the submodule's folder.
    const HeldTree head = repository_->headTree();
    git_diff_options diffOptions;
    git_diff_options_init(&diffOptions, GIT_DIFF_OPTIONS_VERSION);
    diffOptions.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    diffOptions.pathspec = options.pathspec;
    git_diff* staged = nullptr;
    check(git_diff_tree_to_index(&staged, repository_->get(), head.get(), index.get(), &diffOptions), "staged");
    const Held<git_diff, git_diff_free> stagedHeld(staged);
    const std::size_t deltas = git_diff_num_deltas(staged);
    for (std::size_t i = 0; i < deltas; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(staged, i);
        if (delta->old_file.mode != GIT_FILEMODE_COMMIT && delta->new_file.mode != GIT_FILEMODE_COMMIT) continue;
        const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
        letters.try_emplace(path, "  ").first->second[0] = letterOf(delta->status)[0];
    }
    const std::size_t entries = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < entries; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index.get(), i);
        if (entry->mode != GIT_FILEMODE_COMMIT || git_index_entry_stage(entry) != 0) continue;
        const std::string path = entry->path;
        if (!plainPath(path) || !path.starts_with(prefix_)) continue;
        const std::string place = top_ + "/" + path;
        char worktree = ' ';
        struct stat status {};
        if (::lstat(place.c_str(), &status) != 0) {
            worktree = 'D';
        } else if (!S_ISDIR(status.st_mode)) {
            worktree = 'T';
        } else if (holdsGit(place)) {
            // A submodule whose HEAD cannot be read counts as unchanged, as git counts it.
            try {
                const auto inner = Repository::at(place);
                git_oid checkedOut;
                if (git_reference_name_to_id(&checkedOut, inner->get(), "HEAD") == 0 &&
                    !git_oid_equal(&checkedOut, &entry->id))
                    worktree = 'M';
            } catch (const WorkingTree::Unreadable&) {
            }
        }
        if (worktree == ' ') continue;
        letters.try_emplace(path, "  ").first->second[1] = worktree;
    }

    for (auto& [path, shown] : letters) {
        if (shown == "  " || !plainPath(path) || !path.starts_with(prefix_)) continue;
        found.changes.push_back({shown, path.substr(prefix_.size())});
    }
    return found;
}

std::vector<std::string> Tree::tracked() const {
    const HeldIndex index = repository_->index();
    std::set<std::string> found;
    const std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = git_index_get_byindex(index.get(), i)->path;
        if (plainPath(path) && path.starts_with(prefix_)) found.insert(path.substr(prefix_.size()));
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> Tree::submodules() const {
    std::vector<std::string> found;
    try {
        const HeldIndex index = repository_->index();
        const std::size_t count = git_index_entrycount(index.get());
        for (std::size_t i = 0; i < count; ++i) {
            const git_index_entry* entry = git_index_get_byindex(index.get(), i);
            const std::string path = entry->path;
            if (entry->mode == GIT_FILEMODE_COMMIT && git_index_entry_stage(entry) == 0 && plainPath(path) &&
                path.starts_with(prefix_))
                found.push_back(path.substr(prefix_.size()));
        }
    } catch (const WorkingTree::Unreadable&) {
    }
    return found;
}


HeldStatus Tree::statusList(git_status_options& options, bool& walked) const {
    git_status_list* listed = nullptr;
    walked = false;
    const int code = git_status_list_new(&listed, repository_->get(), &options);
    if (code == 0) return HeldStatus(listed);
    if (atMemoryBound(git_error_last())) fail("status", code);
    // libgit2 walks untracked folders as deep as they go and gives up on a deep one. The files
    // the index holds are compared without that walk, and the rest is listed by ours.
    options.flags &= ~static_cast<unsigned int>(GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                                                GIT_STATUS_OPT_INCLUDE_IGNORED);
    check(git_status_list_new(&listed, repository_->get(), &options), "status");
    walked = true;
    return HeldStatus(listed);
}

bool Tree::ignoredPath(const std::string& path) const {
    int ignored = 0;
    // A rule that cannot be read leaves the entry listed, as git warns and lists it.
    return git_ignore_path_is_ignored(&ignored, repository_->get(), path.c_str()) == 0 && ignored == 1;
}

Tree::Walked Tree::walk() const {
    const HeldIndex index = repository_->index();
    std::set<std::string> files, folders;  // what the index holds, from the top
    const std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = git_index_get_byindex(index.get(), i)->path;
        files.insert(path);
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
    Walked walked;
    const FileDescriptor root(::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return walked;
    const std::string start = prefix_.empty() ? std::string() : prefix_.substr(0, prefix_.size() - 1);
    const int depth = start.empty() ? 0 : static_cast<int>(std::count(start.begin(), start.end(), '/')) + 1;
    walkFolder(root.get(), start.empty() ? "." : start, start, depth, files, folders, walked);
    return walked;
}

void Tree::walkFolder(int parent, const std::string& name, const std::string& path, int depth,
                      const std::set<std::string>& files, const std::set<std::string>& folders, Walked& walked) const {
    const int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) return;  // gone or unreadable: nothing to list, as git lists nothing there
    const Held<DIR, closedir> folder(::fdopendir(opened));
    if (!folder) {
        ::close(opened);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view child = entry->d_name;
        if (child != "." && child != ".." && child != ".git") names.emplace_back(child);
    }
    std::sort(names.begin(), names.end());
    const int descriptor = ::dirfd(folder.get());
    for (const std::string& child : names) {
        const std::string inner = path.empty() ? child : path + "/" + child;
        struct stat status {};
        if (::fstatat(descriptor, child.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(status.st_mode)) {
            if (files.contains(inner)) continue;
            if (ignoredPath(inner)) walked.ignored.push_back(inner);
            else walked.untracked.push_back({"??", inner});
            continue;
        }
        if (!folders.contains(inner)) {
            if (ignoredPath(inner)) {
                walked.ignored.push_back(inner + "/");
                continue;
            }
            struct stat dotGit {};
            const std::string nested = child + "/.git";
            if (depth + 1 >= deepest || ::fstatat(descriptor, nested.c_str(), &dotGit, 0) == 0) {
                walked.untracked.push_back({"??", inner + "/"});
                continue;
            }
        } else if (depth + 1 >= deepest) {
            continue;  // libgit2 compares what the index holds there
        }
        walkFolder(descriptor, child, inner, depth + 1, files, folders, walked);
    }
}

// --- the worker's answer ---------------------------------------------------------------------

void put(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void putList(std::string& out, const std::vector<std::string>& list) {
    put(out, std::to_string(list.size()));
    for (const std::string& item : list) put(out, item);
}

std::string encoded(const WorkingTree::Reading& reading, const Learned& learned) {
    std::string out = "R";
    put(out, reading.top);
    put(out, reading.prefix);
    put(out, std::to_string(reading.changes.size()));
    for (const WorkingTree::Change& change : reading.changes) {
        put(out, change.letters);
        put(out, change.path);
    }
    putList(out, reading.ignored);
    putList(out, reading.tracked);
    putList(out, reading.submodules);
    put(out, std::to_string(learned.size()));
    for (const auto& [key, id] : learned) {
        put(out, key.path);
        std::string stat;
        for (const std::int64_t part : {key.size, key.device, key.inode, key.modified, key.modifiedNanoseconds,
                                        key.changed, key.changedNanoseconds})
            stat += std::to_string(part) + " ";
        put(out, stat);
        put(out, std::string_view(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ));
    }
    return out;
}

// Reads what `encoded` wrote; the worker is this program, so a bad answer means a cut one.
class AnswerReader {
public:
    explicit AnswerReader(std::string_view text) : text_(text) {}

    std::string take() {
        const std::size_t colon = text_.find(':');
        std::size_t size = 0;
        const auto [end, error] = std::from_chars(text_.data(), text_.data() + std::min(colon, text_.size()), size);
        if (colon == std::string_view::npos || error != std::errc() || end != text_.data() + colon ||
            size > text_.size() - colon - 1)
            throw WorkingTree::Unreadable("the repository reader gave a damaged answer");
        std::string piece(text_.substr(colon + 1, size));
        text_.remove_prefix(colon + 1 + size);
        return piece;
    }
    std::size_t count() {
        const std::string text = take();
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value > text_.size())
            throw WorkingTree::Unreadable("the repository reader gave a damaged answer");
        return value;
    }
    std::vector<std::string> list() {
        std::vector<std::string> items(count());
        for (std::string& item : items) item = take();
        return items;
    }
    bool done() const { return text_.empty(); }

private:
    std::string_view text_;
};

WorkingTree::Reading decoded(std::string_view answer, Learned& learned) {
    AnswerReader reader(answer);
    WorkingTree::Reading reading;
    reading.top = reader.take();
    reading.prefix = reader.take();
    reading.changes.resize(reader.count());
    for (WorkingTree::Change& change : reading.changes) {
        change.letters = reader.take();
        change.path = reader.take();
    }
    reading.ignored = reader.list();
    reading.tracked = reader.list();
    reading.submodules = reader.list();
    learned.resize(reader.count());
    for (auto& [key, id] : learned) {
        key.path = reader.take();
        std::istringstream stat(reader.take());
        stat >> key.size >> key.device >> key.inode >> key.modified >> key.modifiedNanoseconds >> key.changed >>
            key.changedNanoseconds;
        const std::string raw = reader.take();
        if (!stat || raw.size() != GIT_OID_RAWSZ) throw WorkingTree::Unreadable("the repository reader gave a damaged answer");
        std::memcpy(id.id, raw.data(), GIT_OID_RAWSZ);
    }
    if (!reader.done()) throw WorkingTree::Unreadable("the repository reader gave a damaged answer");
    return reading;
}

// The worker's exit status for a repository libgit2 cannot read; the bound is
// BoundedWorker::outOfMemoryStatus.
constexpr int unreadableStatus = 2;

}  // namespace

namespace {

// The read itself, wherever it runs; what it hashed goes to `learned`.
std::optional<WorkingTree::Reading> readHere(const std::string& folder, unsigned parts, const Hashes* known,
                                             Learned& learned) {
    const auto tree = Tree::open(folder, known, learned);
    if (!tree) return std::nullopt;
    WorkingTree::Reading reading{tree->top(), tree->prefix(), {}, {}, {}, {}};
    if (parts & (WorkingTree::changes | WorkingTree::ignored)) {
        Tree::Status status = tree->status((parts & WorkingTree::changes) != 0, (parts & WorkingTree::ignored) != 0);
        reading.changes = std::move(status.changes);
        reading.ignored = std::move(status.ignored);
    }
    if (parts & WorkingTree::tracked) reading.tracked = tree->tracked();
    if (parts & WorkingTree::submodules) reading.submodules = tree->submodules();
    return reading;
}

}  // namespace

std::optional<WorkingTree::Reading> WorkingTree::readUnbounded(const std::string& folder, unsigned parts) {
    const std::shared_ptr<const Hashes> known = HashCache::known();
    Learned learned;
    auto reading = readHere(folder, parts, known.get(), learned);
    HashCache::learn(learned);
    return reading;
}

std::optional<WorkingTree::Reading> WorkingTree::read(const std::string& folder, unsigned parts,
                                                     const BoundedWorker::Limits& limits) {
    // Set up here, not in each worker: it reads the system's certificates, and a child that
    // allocates less is less likely to meet a lock another thread held at the fork.
    prepareLibrary();
    // Taken before the fork: the worker reads this copy, which no thread changes.
    const std::shared_ptr<const Hashes> known = HashCache::known();
    const BoundedWorker::Result result =
        BoundedWorker::run("the repository reader", limits, [&](const BoundedWorker::Answer& answer) {
            try {
                Learned learned;
                const auto reading = readHere(folder, parts, known.get(), learned);
                answer(reading ? encoded(*reading, learned) : std::string("N"));
                return 0;
            } catch (const Bounded&) {
                return BoundedWorker::outOfMemoryStatus;
            } catch (const Unreadable& unreadable) {
                if (!roomForAWindow()) return BoundedWorker::outOfMemoryStatus;
                answer(unreadable.what());
                return unreadableStatus;
            }
        });
    switch (result.end) {
        case BoundedWorker::End::done:
            if (result.answer == "N") return std::nullopt;
            if (!result.answer.starts_with('R')) throw Unreadable("the repository reader gave a damaged answer");
            {
                Learned learned;
                Reading reading = decoded(std::string_view(result.answer).substr(1), learned);
                HashCache::learn(learned);
                return reading;
            }
        case BoundedWorker::End::failed:
            if (result.status == unreadableStatus) throw Unreadable(result.answer);
            // No status of the reader's own: the address sanitizer ends a process whose allocation
            // fails at the bound this way.
            [[fallthrough]];
        case BoundedWorker::End::memory:
            throw Bounded("reading the repository at " + folder + " passed its bound of memory");
        case BoundedWorker::End::crashed:
            throw Unreadable("the repository reader crashed reading " + folder);
        case BoundedWorker::End::late:
            throw Bounded("reading the repository at " + folder + " passed its bound of time");
        case BoundedWorker::End::tooLong: break;
    }
    throw Bounded("the repository at " + folder + " lists more than its bound");
}

bool WorkingTree::checkedOut(const std::string& folder, const std::string& path) {
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        if (!isFolder(folder + "/" + path.substr(0, end))) return false;
        if (end == std::string::npos) break;
    }
    return holdsGit(folder + "/" + path);
}

}  // namespace brivel
