/*
 * Packs a folder into a zip archive, sums up what an archive declares, and unpacks one, all
 * through libzip. For packing, Writer walks the tree and registers sources, whose content libzip
 * reads only when the archive is closed. For the other two, readEntries first checks the whole
 * entry list and turns it into Entry records, so a bad name or a duplicate stops the work before
 * anything is written. Extraction then takes the entries in archive order: Folders supplies a
 * descriptor for the parent folder, and the write functions create the last component relative to
 * it.
 */
#include "BrivelCore/Foundation/ZipArchive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::ZipArchive {

namespace fs = std::filesystem;

namespace {

// The error number is a parameter so that callers hand over errno as it stood right after the
// failed call.
[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string libzipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return message;
}

// An open archive, discarded (nothing written) unless it is closed on purpose.
class Archive {
public:
    // With a failed open there is no archive to ask for its error; the code that zip_open stored
    // is the only source of the message.
    Archive(const fs::path& path, int flags) : path_(path) {
        int code = 0;
        archive_ = zip_open(path.c_str(), flags, &code);
        if (archive_ == nullptr) throw Error("cannot open the zip archive " + path.string() + ": " + libzipMessage(code));
    }
    ~Archive() {
        if (archive_ != nullptr) zip_discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return archive_; }
    // Reports the last error libzip recorded on this archive, so it has to be called before
    // another libzip call on the archive can replace it.
    [[noreturn]] void fail(const std::string& what) const {
        throw Error(what + " in the zip archive " + path_.string() + ": " + zip_strerror(archive_));
    }
    // After a failed zip_close the handle still exists and stays set, so the destructor discards
    // it. After success libzip has freed it, and the null keeps the destructor from touching it
    // again.
    void close() {
        if (zip_close(archive_) != 0) fail("cannot write");
        archive_ = nullptr;
    }

private:
    fs::path path_;
    zip_t* archive_ = nullptr;
};

// --- writing -----------------------------------------------------------------------------------

// A UTF-8 name is marked as one (flag bit 11); any other is stored as the bytes the file system
// holds (a name from a Windows archive unpacked here, in GBK), since libzip refuses to mark it.
zip_flags_t nameEncoding(const std::string& name) {
    return Text::isValidUTF8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

// Adds a folder tree to an open archive. It must outlive the closing of that archive, because link
// sources point into `targets_` and are read only then.
class Writer {
public:
    explicit Writer(Archive& archive) : archive_(archive) {}

    // `name` has to end in "/", since child names are made by appending to it: "top/" gives
    // "top/a" for a file and "top/a/" for a folder. The folder's own entry goes in before those of
    // its children.
    void addFolder(const fs::path& folder, const std::string& name, const struct stat& status) {
        const zip_int64_t index = zip_dir_add(archive_.get(), name.c_str(), nameEncoding(name));
        if (index < 0) archive_.fail("cannot add " + name);
        describe(index, name, status);

        std::vector<std::string> children;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) children.push_back(entry.path().filename());
        // Directory iteration has no set order; sorting by bytes makes the order of the entries
        // the same for the same names.
        std::sort(children.begin(), children.end());
        for (const std::string& child : children) add(folder / child, name + child);
    }

private:
    void add(const fs::path& path, const std::string& name) {
        struct stat status;
        // lstat describes a link itself and not what it points to, so links are stored as links
        // and a link back up the tree cannot make the walk endless.
        if (::lstat(path.c_str(), &status) != 0) throwFileError("cannot read the attributes of", path, errno);
        if (S_ISDIR(status.st_mode)) {
            addFolder(path, name + "/", status);
        } else if (S_ISREG(status.st_mode)) {
            // Start 0 and length -1 stand for the whole file. The source keeps only the path for
            // now, so the file must still be there when the archive is closed.
            zip_source_t* source = zip_source_file(archive_.get(), path.c_str(), 0, -1);
            if (source == nullptr) archive_.fail("cannot read " + path.string());
            addEntry(source, name, status, ZIP_CM_DEFLATE);
        } else if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            const std::string& target = targets_.emplace_back(fs::read_symlink(path, error));
            if (error) throw fs::filesystem_error("cannot read the symbolic link", path, error);
            // The source only points at the text: `targets_` keeps it alive until the archive is closed.
            zip_source_t* source = zip_source_buffer(archive_.get(), target.data(), target.size(), 0);
            if (source == nullptr) archive_.fail("cannot add " + name);
            addEntry(source, name, status, ZIP_CM_STORE);
        }
        // Sockets, pipes and devices are left out: they hold no content another machine could use.
    }

    void addEntry(zip_source_t* source, const std::string& name, const struct stat& status, zip_int32_t method) {
        const zip_int64_t index = zip_file_add(archive_.get(), name.c_str(), source, nameEncoding(name));
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            archive_.fail("cannot add " + name);
        }
        if (zip_set_file_compression(archive_.get(), static_cast<zip_uint64_t>(index), method, 0) != 0)
            archive_.fail("cannot add " + name);
        describe(index, name, status);
    }

    // Unix mode (type and permission bits) in the upper half of the external attributes, as Unix
    // archivers keep it, and the modification time.
    void describe(zip_int64_t index, const std::string& name, const struct stat& status) {
        // A regular file of mode 0644 has st_mode 0100644, which is 0x81A4, and gets the
        // attributes 0x81A40000. readEntries undoes this with a shift of 16 to the right.
        const auto entry = static_cast<zip_uint64_t>(index);
        const zip_uint32_t attributes = static_cast<zip_uint32_t>(status.st_mode & (S_IFMT | 07777)) << 16;
        if (zip_file_set_external_attributes(archive_.get(), entry, 0, ZIP_OPSYS_UNIX, attributes) != 0 ||
            zip_file_set_mtime(archive_.get(), entry, status.st_mtime, 0) != 0)
            archive_.fail("cannot add " + name);
    }

    Archive& archive_;
    std::deque<std::string> targets_;  // link texts, at stable addresses
};

// --- reading -----------------------------------------------------------------------------------

enum class Kind { file, folder, link };

// One checked archive entry as readEntries produces it. `components` is never empty and holds no
// "." or "..", which lets the extraction code use back() and open each part by name. A `modified`
// of 0 means that no time is known.
struct Entry {
    zip_uint64_t index;
    std::string name;                     // as stored, for messages
    std::vector<std::string> components;  // the path below the destination
    Kind kind;
    mode_t mode;  // the permission bits to give it
    time_t modified;
    zip_uint64_t size;  // the content size it declares: no more is ever written
};

// The components of a stored name, or nothing for a name that points outside or nowhere, or
// that other unpackers could read as another path: one with a "." component or a backslash
// (a separator to some).
std::optional<std::vector<std::string>> pathComponents(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        // Without a further slash the part runs to the end, and the second min keeps the removal
        // within the text. "a//b/" yields the parts "a", "" and "b"; the empty one is dropped,
        // leaving {"a", "b"}.
        const std::size_t slash = std::min(name.find('/'), name.size());
        const std::string_view part = name.substr(0, slash);
        name.remove_prefix(std::min(slash + 1, name.size()));
        if (part == ".." || part == ".") return std::nullopt;
        if (!part.empty()) parts.emplace_back(part);
    }
    // A name made of slashes alone cannot get here, as a leading slash was refused above, but
    // callers still rely on at least one component.
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Lists the entries in archive order, validating each, and throws for the whole archive at the
// first one it refuses. It reads only what the entries declare; whether the content agrees is
// found out by EntryReader.
std::vector<Entry> readEntries(const Archive& archive, const fs::path& path) {
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) archive.fail("cannot list the entries");
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::set<std::vector<std::string>> places;  // every entry has a place of its own
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        // The stored bytes: a name not marked UTF-8 is taken as it was written, never converted
        // from an old DOS code page into other bytes.
        const char* stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (stored == nullptr) archive.fail("cannot read an entry name");
        const std::string name = stored;
        auto parts = pathComponents(name);
        if (!parts) throw Error("the zip archive " + path.string() + " holds an entry outside its folder: " + name);
        // This comes after the path check, so a name that leads outside is refused even below this
        // folder. Skipped entries take no place and are not counted by `declared`.
        if (parts->front() == "__MACOSX") continue;  // Mac resource forks and attributes, no use here

        zip_stat_t status;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_stat_index(archive.get(), index, 0, &status) != 0 ||
            zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0)
            archive.fail("cannot read the entry " + name);
        // libzip marks in `valid` which fields of the status it filled in; a field is looked at
        // only when its bit is set.
        if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE)
            throw Error("the zip archive " + path.string() + " holds an encrypted entry: " + name);
        if (!(status.valid & ZIP_STAT_SIZE))
            throw Error("the zip archive " + path.string() + " holds an entry of no size: " + name);
        // Places are compared by components and not by stored names, so "a/b" and "a//b" collide,
        // and so do a file "a" and a folder "a/".
        if (!places.insert(*parts).second)
            throw Error("the zip archive " + path.string() + " holds an entry twice: " + name);

        // The upper half holds a Unix mode only if the entry says it was made on Unix. For other
        // systems the mode is 0, and then the trailing slash alone tells a folder from a file.
        const mode_t unixMode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const mode_t type = unixMode & S_IFMT;
        Kind kind;
        // The link type is tested first, so it wins over a trailing slash. A type that is neither
        // link, folder, regular file nor 0, such as a pipe, is refused.
        if (type == S_IFLNK) kind = Kind::link;
        else if (type == S_IFDIR || name.back() == '/') kind = Kind::folder;
        else if (type == S_IFREG || type == 0) kind = Kind::file;
        else throw Error("the zip archive " + path.string() + " holds a special file: " + name);

        // The mask drops the set-user-ID, set-group-ID and sticky bits. Write permission for group
        // and others goes too: a file stored as 0666 gets 0644. Folders always keep 0700 for the
        // owner, since later entries may have to be created inside them: 0555 becomes 0755. Stored
        // permissions of 0 count as unknown and give the defaults.
        const mode_t storedPermissions = unixMode & 0777;
        mode_t mode;
        if (kind == Kind::folder) mode = storedPermissions != 0 ? (storedPermissions & 0755) | 0700 : 0755;
        else mode = storedPermissions != 0 ? storedPermissions & 0755 : 0644;
        const time_t modified = (status.valid & ZIP_STAT_MTIME) ? status.mtime : 0;
        entries.push_back({index, name, std::move(*parts), kind, mode, modified, status.size});
    }
    return entries;
}

// Opens folders below the destination one component at a time, never through a link, making
// the missing ones. The last folder opened is kept, since entries come grouped by folder.
class Folders {
public:
    explicit Folders(const fs::path& destination) : destination_(destination) {
        // The destination must already exist. It may itself be a link, as O_NOFOLLOW is used only
        // for the components below it.
        root_.reset(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_) throwFileError("cannot open the folder", destination, errno);
    }

    // The folder holding `entry`'s last component.
    int parent(const Entry& entry) {
        const std::vector<std::string> wanted(entry.components.begin(), entry.components.end() - 1);
        // An entry directly in the destination has an empty `wanted` and uses the root; in that
        // case `open_` holds nothing and is not needed. The descriptor returned stays owned by
        // this object and is good only until the next call of parent, which may close it.
        if (wanted == openPath_ && (wanted.empty() || open_)) return wanted.empty() ? root_.get() : open_.get();
        // The remembered folder is forgotten before the walk, so an exception halfway cannot leave
        // a path paired with the wrong descriptor.
        open_.reset();
        openPath_.clear();
        FileDescriptor current;
        for (const std::string& component : wanted) {
            const int base = current ? current.get() : root_.get();
            // A name that exists is accepted here whatever it is; openFolder then decides whether
            // it is a real folder. If an earlier entry made "a" a link, the entry "a/b" fails
            // there.
            if (::mkdirat(base, component.c_str(), 0755) != 0 && errno != EEXIST)
                throwFileError("cannot create the folder", place(entry), errno);
            // The new folder is opened relative to `base` before the assignment replaces the
            // descriptor that `base` came from.
            current = openFolder(base, component, entry);
        }
        openPath_ = wanted;
        open_ = std::move(current);
        return wanted.empty() ? root_.get() : open_.get();
    }

    FileDescriptor openFolder(int base, const std::string& name, const Entry& entry) const {
        FileDescriptor folder(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            // With O_DIRECTORY and O_NOFOLLOW together, a link can show up as either of these
            // errors, and a plain file as ENOTDIR.
            if (errno == ELOOP || errno == ENOTDIR)
                throw Error("refusing the zip entry " + entry.name + ": it passes through a symbolic link or a file");
            throwFileError("cannot open the folder", place(entry), errno);
        }
        return folder;
    }

    // The full path is used for error messages; files are created through descriptors, so that a
    // link along the path is not followed.
    fs::path place(const Entry& entry) const {
        fs::path path = destination_;
        for (const std::string& component : entry.components) path /= component;
        return path;
    }

private:
    fs::path destination_;
    FileDescriptor root_;
    std::vector<std::string> openPath_;
    FileDescriptor open_;
};

// One entry's content, read in chunks.
class EntryReader {
public:
    // The entry is kept by reference and has to outlive the reader. If the open fails the
    // constructor throws, so the destructor never sees a null handle.
    EntryReader(const Archive& archive, const Entry& entry) : entry_(entry) {
        file_ = zip_fopen_index(archive.get(), entry.index, 0);
        if (file_ == nullptr) archive.fail("cannot read the entry " + entry.name);
    }
    ~EntryReader() { zip_fclose(file_); }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // 0 at the end; a damaged entry (bad data, wrong checksum, more or fewer bytes than it
    // declares) throws. Bytes past the declared size are never handed out: a small archive
    // cannot fill the disk with entries that lie about their size.
    std::size_t read(char* buffer, std::size_t size) {
        // `taken_` never exceeds the declared size, so this cannot wrap. `size` must be above 0,
        // because a count of 0 is taken as the end of the entry.
        const zip_uint64_t left = entry_.size - taken_;
        const std::size_t wanted = static_cast<std::size_t>(std::min<zip_uint64_t>(size, left));
        const zip_int64_t count = wanted > 0 ? zip_fread(file_, buffer, wanted) : 0;
        if (count < 0) throw Error("cannot read the zip entry " + entry_.name + ": " + zip_file_strerror(file_));
        taken_ += static_cast<zip_uint64_t>(count);
        // For 10 declared bytes and a buffer of 4, the calls return 4, 4, 2 and then 0. The last
        // one asks libzip for one more byte: a result of 1 means surplus content and a negative
        // one an error such as a wrong checksum. A caller that stops before the 0 skips this
        // check.
        if (count == 0) {
            char extra;
            if (taken_ != entry_.size || zip_fread(file_, &extra, 1) != 0)
                throw Error("the zip entry " + entry_.name + " does not hold the " + std::to_string(entry_.size) +
                            " bytes it declares");
        }
        return static_cast<std::size_t>(count);
    }

private:
    const Entry& entry_;
    zip_file_t* file_ = nullptr;
    zip_uint64_t taken_ = 0;
};

void writeFile(const Archive& archive, const Entry& entry, int parent, const fs::path& place) {
    const std::string& name = entry.components.back();
    // O_EXCL makes an existing file or link an error instead of overwriting it. The file stays at
    // 0600 until its content is complete and gets the entry's mode after that.
    FileDescriptor file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        if (errno == EEXIST) throw Error("refusing the zip entry " + entry.name + ": its place is already taken");
        throwFileError("cannot create the file", place, errno);
    }
    // The try block starts only once the open has succeeded, so the cleanup can remove only a file
    // created here, never one that was there before.
    try {
        EntryReader reader(archive, entry);
        std::vector<char> buffer(256 * 1024);
        while (const std::size_t count = reader.read(buffer.data(), buffer.size())) {
            // write may take fewer bytes than offered, so the loop goes on from where it stopped;
            // an interrupted call is repeated.
            for (std::size_t written = 0; written < count;) {
                const ssize_t result = ::write(file.get(), buffer.data() + written, count - written);
                if (result < 0) {
                    if (errno == EINTR) continue;
                    throwFileError("cannot write the file", place, errno);
                }
                written += static_cast<std::size_t>(result);
            }
        }
        // The time is set after the last write, which would otherwise change it again. The access
        // time is left alone through UTIME_OMIT.
        const timespec times[2] = {{0, UTIME_OMIT}, {entry.modified, 0}};
        if (::fchmod(file.get(), entry.mode) != 0) throwFileError("cannot set the mode of", place, errno);
        if (entry.modified != 0 && ::futimens(file.get(), times) != 0)
            throwFileError("cannot set the modification time of", place, errno);
        // Some file systems report a failed write only at close, so its result is checked. release
        // gives up the descriptor first, so that it is not closed a second time.
        if (::close(file.release()) != 0) throwFileError("cannot write the file", place, errno);
    } catch (...) {
        ::unlinkat(parent, name.c_str(), 0);  // a part of a file is no file; the error says why
        throw;
    }
}

void writeLink(const Archive& archive, const Entry& entry, int parent, const fs::path& place) {
    // A link's content is its target; anything longer than a path can be is no link.
    std::string target(PATH_MAX + 1, '\0');
    std::size_t length = 0;
    EntryReader reader(archive, entry);
    // The buffer has room for one byte more than PATH_MAX. A target that is too long fills it and
    // is refused below; a shorter one ends with a read of 0, which also verifies the content.
    while (length < target.size()) {
        const std::size_t count = reader.read(target.data() + length, target.size() - length);
        if (count == 0) break;
        length += count;
    }
    // The buffer starts out as zeros, so a null found at or after `length` is only padding. One
    // before it, as in "a\0b" with position 1 and length 3, would cut the target short in c_str
    // and is refused.
    if (length == 0 || length > PATH_MAX || target.find('\0') < length)
        throw Error("the zip entry " + entry.name + " is not a valid symbolic link");
    target.resize(length);
    if (::symlinkat(target.c_str(), parent, entry.components.back().c_str()) != 0) {
        if (errno == EEXIST) throw Error("refusing the zip entry " + entry.name + ": its place is already taken");
        throwFileError("cannot create the symbolic link", place, errno);
    }
}

void writeFolder(const Folders& folders, const Entry& entry, int parent, const fs::path& place) {
    const std::string& name = entry.components.back();
    // An existing folder is fine, because parent may have made it for an earlier entry inside it.
    // The mode is then set through the opened descriptor, so it applies to a real folder and does
    // not depend on the umask.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        throwFileError("cannot create the folder", place, errno);
    const FileDescriptor folder = folders.openFolder(parent, name, entry);
    if (::fchmod(folder.get(), entry.mode) != 0) throwFileError("cannot set the mode of", place, errno);
}

}  // namespace

void create(const fs::path& folder, const fs::path& archivePath) {
    const fs::path normal = fs::absolute(folder).lexically_normal();
    // "/a/b/" has an empty file name after normalizing, so its parent path "/a/b" is taken; "."
    // likewise becomes the current folder under its own name. For "/" no name remains, and the
    // entries would have no top folder.
    const fs::path root = normal.has_filename() ? normal : normal.parent_path();
    if (!root.has_filename()) throw Error("cannot archive the folder " + folder.string() + ": it has no name");
    struct stat status;
    // Unlike the entries below it, the root is read with stat, so a link to a folder is accepted
    // and stored as a folder under the link's name.
    if (::stat(root.c_str(), &status) != 0) throwFileError("cannot read the attributes of", root, errno);
    if (!S_ISDIR(status.st_mode)) throwFileError("cannot archive", root, ENOTDIR);

    Archive archive(archivePath, ZIP_CREATE | ZIP_TRUNCATE);
    // Declared after the archive and still alive at close, so the link texts it owns are there
    // when libzip reads them.
    Writer writer(archive);
    writer.addFolder(root, root.filename().string() + "/", status);
    archive.close();
}

Declared declared(const fs::path& archivePath, const std::vector<std::string>& names) {
    std::vector<std::optional<std::vector<std::string>>> wanted;
    // The names asked for are split like stored ones, so "a//b" finds "a/b". A name that
    // pathComponents refuses matches nothing, and its result stays empty.
    for (const std::string& name : names) wanted.push_back(pathComponents(name));
    const Archive archive(archivePath, ZIP_RDONLY);
    Declared declared{0, std::vector<std::optional<std::uintmax_t>>(names.size())};
    for (const Entry& entry : readEntries(archive, archivePath)) {
        if (entry.kind == Kind::folder) continue;
        // The sum stops at UINTMAX_MAX instead of wrapping to a small number. Links count towards
        // it with the length of their target, though only regular files can fill a slot in
        // `files`.
        declared.content = entry.size > UINTMAX_MAX - declared.content ? UINTMAX_MAX : declared.content + entry.size;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (entry.kind == Kind::file && wanted[i] && entry.components == *wanted[i]) declared.files[i] = entry.size;
        }
    }
    return declared;
}

void extract(const fs::path& archivePath, const fs::path& destination) {
    Archive archive(archivePath, ZIP_RDONLY);
    // All entries are checked before the destination is even opened. Damaged content shows only
    // while its entry is being written, when earlier entries are already in place.
    const std::vector<Entry> entries = readEntries(archive, archivePath);
    Folders folders(destination);
    for (const Entry& entry : entries) {
        const int parent = folders.parent(entry);
        const fs::path place = folders.place(entry);
        switch (entry.kind) {
        case Kind::file: writeFile(archive, entry, parent, place); break;
        case Kind::link: writeLink(archive, entry, parent, place); break;
        case Kind::folder: writeFolder(folders, entry, parent, place); break;
        }
    }
}

}  // namespace brivel::ZipArchive
