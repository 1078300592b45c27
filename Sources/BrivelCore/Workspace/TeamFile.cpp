/*
 * Finds out why the team's SQLite file cannot be used and words it for the user. SQLite codes and
 * system errors are mapped to one `Fault`, with the file itself consulted where a code is
 * ambiguous, and `refuse` throws the resulting sentence. Separately, consistency tests run through
 * a query function that the caller supplies. Their verdicts are shared across the process under a
 * lock and hold while the file's identity stays the same; `wroteThrough` carries a good verdict
 * over a write, and `forgetTest` discards one.
 */
#include "BrivelCore/Workspace/TeamFile.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::TeamFile {

namespace fs = std::filesystem;

namespace {

// The length is spelled out because the 16 bytes include the closing NUL, which a conversion from
// the bare literal would cut off.
constexpr std::string_view sqliteMagic{"SQLite format 3\0", 16};

std::string named(const fs::path& file) {
    // The error code keeps this from throwing on failure; a message is still made, with the path
    // as given.
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal().string();
}

fs::path folderOf(const fs::path& file) {
    const fs::path parent = file.parent_path();
    // A bare name such as `team.db` has an empty parent, which system calls reject; it stands for
    // the current folder.
    return parent.empty() ? fs::path(".") : parent;
}

bool allowed(const fs::path& path, int access) {
    // AT_EACCESS asks for the effective user and group, the ones that count when a file is opened.
    return ::faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}

bool readOnlyVolume(const fs::path& file) {
    struct statvfs volume {};
    // The folder is asked when the file cannot be, for example because it does not exist.
    return (::statvfs(file.c_str(), &volume) == 0 || ::statvfs(folderOf(file).c_str(), &volume) == 0) &&
           (volume.f_flag & ST_RDONLY) != 0;
}

bool grantsNoWrite(const fs::path& path) {
    struct stat status {};
    // Looks at the mode bits of owner, group and others, not at this user's rights: 0444 passes,
    // 0644 does not. A file closed to this user may still be written by another.
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) == 0;
}

// What keeps a file from being written, as the user can mend it.
std::string writeObstacle(const fs::path& file) {
    // The widest cause comes first: on a read-only volume the write checks below fail too and
    // would point to the wrong remedy.
    if (readOnlyVolume(file)) return "它所在的卷是只读的";
    std::error_code error;
    if (fs::exists(file, error) && !allowed(file, W_OK)) return "文件是只读的";
    if (!allowed(folderOf(file), W_OK)) return "它所在的文件夹不可写";
    return "没有写入的权限";
}

// The first `count` bytes of the file, or as many as it has. Read through SQLite's own file layer:
// closing a descriptor of the file would drop every lock this process's connections hold on it,
// and SQLite keeps its descriptors open while they do.
std::optional<std::string> opening(const fs::path& file, std::size_t count = sqliteMagic.size()) {
    sqlite3_vfs* layer = sqlite3_vfs_find(nullptr);
    if (layer == nullptr) return std::nullopt;
    // The file layer expects a main database name in SQLite's own layout, which the plain path
    // lacks.
    const std::unique_ptr<const char, void (*)(const char*)> name(
        sqlite3_create_filename(file.c_str(), "", "", 0, nullptr),
        [](const char* made) { sqlite3_free_filename(const_cast<char*>(made)); });
    // The layer states how large its file object is. The zeroed storage leaves `pMethods` null
    // until `xOpen` sets it, which the failure branch relies on.
    std::vector<unsigned char> storage(std::size_t(layer->szOsFile));
    auto* handle = reinterpret_cast<sqlite3_file*>(storage.data());
    int flags = 0;
    if (name == nullptr || layer->xOpen(layer, name.get(), handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) != SQLITE_OK) {
        // A failed `xOpen` may still have set the methods, and then the handle has to be closed.
        if (handle->pMethods != nullptr) handle->pMethods->xClose(handle);
        return std::nullopt;
    }
    sqlite3_int64 size = 0;
    std::string bytes;
    if (handle->pMethods->xFileSize(handle, &size) == SQLITE_OK) {
        // Reading past the end counts as an error in this layer, so the count is cut to the size:
        // a 10-byte file gives 10 bytes, an empty one an empty string.
        bytes.resize(std::min<std::size_t>(count, std::size_t(std::max<sqlite3_int64>(size, 0))));
        if (!bytes.empty() && handle->pMethods->xRead(handle, bytes.data(), int(bytes.size()), 0) != SQLITE_OK) bytes.clear();
    }
    handle->pMethods->xClose(handle);
    return bytes;
}

bool holdsContent(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && status.st_size > 0;
}

std::optional<Fault> fromSystem(int error, const fs::path& file) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return Fault::full;
        case EROFS: return Fault::readOnly;
        case EACCES:
        // Refused access to a file that can still be read means that only writing is barred.
        case EPERM: return allowed(file, R_OK) ? Fault::readOnly : Fault::unreadable;
        case ENOENT: return Fault::missing;
        case EIO: return Fault::diskError;
        default: return std::nullopt;
    }
}

}  // namespace

std::string sentence(Fault fault, const fs::path& file) {
    const std::string path = named(file);
    switch (fault) {
        case Fault::missing:
            return "没有找到 Brivel 的团队数据：" + path + " 不存在。请先打开一次 Brivel，或检查团队文件的路径。";
        case Fault::unreadable: return "无法读取团队文件 " + path + "：没有读取它或它所在文件夹的权限。";
        case Fault::notTeam: return "文件 " + path + " 不是 Brivel 的团队文件。";
        case Fault::older: return "团队文件 " + path + " 还是旧版的，请先打开新版 Brivel，再使用共享记忆。";
        case Fault::damaged: return "团队文件 " + path + " 已损坏（一致性检查未通过），已停止写入。";
        case Fault::full: return "团队文件 " + path + " 所在的磁盘已满，请先腾出空间再用它。";
        case Fault::readOnly: return "团队文件 " + path + " 无法写入：" + writeObstacle(file) + "。";
        case Fault::unsettled:
            return "无法读取团队文件 " + path + "：它所在的文件夹不可写，而文件仍可能被 Brivel 改动。";
        case Fault::diskError: return "读写团队文件 " + path + " 时磁盘出错，请检查磁盘后再试。";
        case Fault::locked: return "团队文件 " + path + " 正被另一个程序锁定，等待后仍未释放，请稍后再试。";
    }
    return "团队文件 " + path + " 无法使用。";
}

void refuse(Fault fault, const fs::path& file) {
    throw ClientError(sentence(fault, file));
}

std::optional<Fault> fault(int sqliteCode, int systemError, const fs::path& file) {
    // Even reading needs a journal beside the file, which a folder that may not be written cannot
    // take; where nothing can change the file, only writing is out of reach.
    if (sqliteCode == SQLITE_READONLY_DIRECTORY) return unchanging(file) ? Fault::readOnly : Fault::unsettled;
    // The low byte is the primary code, with detail above it: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR. The directory case had to be tested before this, as the mask turns
    // it into plain SQLITE_READONLY.
    switch (sqliteCode & 0xff) {
        case SQLITE_BUSY: return Fault::locked;
        case SQLITE_CORRUPT: return Fault::damaged;
        // With the right opening bytes it is a SQLite file whose content no longer reads as one;
        // otherwise it is some other file.
        case SQLITE_NOTADB: return opening(file) == std::string(sqliteMagic) ? Fault::damaged : Fault::notTeam;
        case SQLITE_FULL: return Fault::full;
        case SQLITE_READONLY: return Fault::readOnly;
        case SQLITE_PERM: return allowed(file, R_OK) ? Fault::readOnly : Fault::unreadable;
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR: {
            // The error number SQLite keeps is of its last failed call, which may have been a
            // mere look for a journal; so what the file itself shows comes first.
            if (const auto found = examine(file); found && (sqliteCode & 0xff) == SQLITE_CANTOPEN) return found;
            if (systemError == ENOSPC || systemError == EDQUOT) return Fault::full;
            if (systemError == EIO) return Fault::diskError;
            if (readOnlyVolume(file) || !allowed(file, W_OK) || !allowed(folderOf(file), W_OK)) return Fault::readOnly;
            const auto found = fromSystem(systemError, file);
            // "Missing" may concern a journal rather than the team file, so it is passed over and
            // the primary code decides.
            if (found && found != Fault::missing) return found;
            return (sqliteCode & 0xff) == SQLITE_CANTOPEN ? Fault::unreadable : Fault::diskError;
        }
        default: return std::nullopt;
    }
}

std::optional<Fault> fault(const std::error_code& error, const fs::path& file) {
    // The numbers of other categories have their own meanings and could coincide with an errno
    // value.
    if (error.category() != std::generic_category() && error.category() != std::system_category()) return std::nullopt;
    return fromSystem(error.value(), file);
}

std::optional<Fault> examine(const fs::path& file) {
    struct stat status {};
    // ENOTDIR means that a part of the path is no folder, so nothing can exist beneath it.
    if (::stat(file.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR ? Fault::missing : Fault::unreadable;
    if (!S_ISREG(status.st_mode)) return Fault::notTeam;
    if (!allowed(file, R_OK)) return Fault::unreadable;
    const auto bytes = opening(file);
    if (!bytes) return Fault::unreadable;
    // An empty file passes, since SQLite takes it for an empty database.
    if (!bytes->empty() && *bytes != sqliteMagic) return Fault::notTeam;
    return std::nullopt;
}

// Reads the main file without a connection, so a version still waiting in the write-ahead log is
// not seen.
std::optional<std::uint32_t> headerVersion(const fs::path& file) {
    constexpr std::size_t offset = 60;  // SQLite's user_version, four bytes, most significant first
    const auto bytes = opening(file, offset + 4);
    if (!bytes || bytes->size() < offset + 4 || !bytes->starts_with(sqliteMagic)) return std::nullopt;
    // Each step shifts in one byte: 00 00 01 02 gives 1 << 8 | 2 = 258. The unsigned cast keeps
    // bytes from 0x80 up from being sign-extended over the higher ones.
    std::uint32_t version = 0;
    for (std::size_t index = offset; index < offset + 4; ++index)
        version = version << 8 | static_cast<unsigned char>((*bytes)[index]);
    return version;
}

bool journaled(const fs::path& file) {
    // Covers both of SQLite's journal styles; an empty leftover counts as none.
    return holdsContent(file.string() + "-wal") || holdsContent(file.string() + "-journal");
}

bool unchanging(const fs::path& file) {
    // Content in a journal may still be moved into the file, whatever the permissions say.
    if (journaled(file)) return false;
    return readOnlyVolume(file) || grantsNoWrite(file) || grantsNoWrite(folderOf(file));
}

bool intact(const First& first) {
    // `quick_check` answers "ok" for a sound file, while `foreign_key_check` answers with a row
    // per broken reference, so there no result is the good one.
    return first("PRAGMA quick_check") == std::optional<std::string>("ok") && !first("PRAGMA foreign_key_check");
}

std::optional<Identity> identity(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    // Device and inode tell which file this is; size and modification time tell whether it has
    // changed.
    return Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::int64_t(status.st_size),
                    std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
}

namespace {

// The verdicts of the tests made in this process, by path as given.
struct Tests {
    std::mutex lock;
    std::map<std::string, std::pair<Identity, bool>> verdicts;
};

Tests& tests() {
    // A local static is built once, on first use, even when several threads arrive together.
    static Tests made;
    return made;
}

}  // namespace

bool intactOnce(const fs::path& file, const First& first) {
    // Taken before the test: should the file change meanwhile, the next call tests it again.
    const auto before = identity(file);
    Tests& made = tests();
    if (before) {
        const std::lock_guard hold(made.lock);
        const auto found = made.verdicts.find(file.string());
        if (found != made.verdicts.end() && found->second.first == *before) return found->second.second;
    }
    // Runs outside the lock, so a long test holds up no other caller. Two threads may then test
    // the same file, and the later verdict replaces the earlier.
    const bool sound = intact(first);
    if (before) {
        const std::lock_guard hold(made.lock);
        made.verdicts.insert_or_assign(file.string(), std::pair{*before, sound});
    }
    return sound;
}

void wroteThrough(const fs::path& file) {
    const auto now = identity(file);
    Tests& made = tests();
    const std::lock_guard hold(made.lock);
    const auto found = made.verdicts.find(file.string());
    // A failed verdict keeps its old identity, so the file as now written no longer matches it and
    // is tested again.
    if (found == made.verdicts.end() || !found->second.second) return;
    // Only the file that was tested: one replaced meanwhile (another device or inode) is tested anew.
    if (!now || !now->sameFile(found->second.first)) {
        made.verdicts.erase(found);
        return;
    }
    // If the tested file grew from 4096 to 8192 bytes by this write, the verdict now stands for
    // 8192, and the next `intactOnce` need not repeat the test.
    found->second.first = *now;
}

void forgetTest(const fs::path& file) {
    Tests& made = tests();
    const std::lock_guard hold(made.lock);
    // The key is the path as spelled, so `./team.db` does not clear the verdict of `team.db`.
    made.verdicts.erase(file.string());
}

}  // namespace brivel::TeamFile
