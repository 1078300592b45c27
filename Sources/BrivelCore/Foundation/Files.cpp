#include "BrivelCore/Foundation/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel::Files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int descriptor, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwError("cannot write file", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A hidden work name beside `file`, unique to this call: "." + the name + "-" + a UUID, the name
// cut so that the whole still fits when the name itself is near the limit.
fs::path hiddenBeside(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string unique = UUID().text();
    return folder / ("." + fittedName(file.filename().string(), 2 + unique.size()) + "-" + unique);
}

// rename(2), refusing an existing target unless asked to replace it.
bool renamed(const fs::path& from, const fs::path& to, Existing existing) {
    if (existing == Existing::replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without the flag: the check and the rename are then two steps.
    std::error_code unreadable;
    if (fs::symlink_status(to, unreadable).type() != fs::file_type::not_found) {
        errno = unreadable ? unreadable.value() : EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

void createNewFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) throwError("cannot create folder", folder, errno);
    // mkdir's mode passes through the umask; the folder must be exactly 0700.
    setMode(folder, privateFolderMode);
}

void createFolder(const fs::path& folder, Parents parents) {
    if (fs::is_directory(folder)) return;
    if (parents == Parents::create) {
        const fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) createFolder(parent, parents);
    }
    try {
        createNewFolder(folder);
    } catch (const fs::filesystem_error& error) {
        // Someone else may have made it meanwhile; a folder is all the caller asked for.
        if (error.code() != std::errc::file_exists || !fs::is_directory(folder)) throw;
    }
}

void writeFileAtomically(const fs::path& file, std::string_view bytes, fs::perms mode) {
    const fs::path temporary = hiddenBeside(file);

    FileDescriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (descriptor.get() < 0) throwError("cannot write file", file, errno);
    try {
        if (::fchmod(descriptor.get(), static_cast<mode_t>(mode)) != 0) throwError("cannot set file mode", file, errno);
        writeAll(descriptor.get(), bytes, file);
        if (::fsync(descriptor.get()) != 0) throwError("cannot write file", file, errno);
        if (descriptor.close() != 0) throwError("cannot write file", file, errno);
        if (::rename(temporary.c_str(), file.c_str()) != 0) throwError("cannot replace file", file, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename lasts only once the folder's entry is on disk too.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) throwError("cannot flush folder", folder, errno);
}

void writeNewFile(const fs::path& file, std::string_view bytes, fs::perms mode) {
    FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (descriptor.get() < 0) throwError("cannot write file", file, errno);
    try {
        if (::fchmod(descriptor.get(), static_cast<mode_t>(mode)) != 0) throwError("cannot set file mode", file, errno);
        writeAll(descriptor.get(), bytes, file);
        if (descriptor.close() != 0) throwError("cannot write file", file, errno);
    } catch (...) {
        ::unlink(file.c_str());  // the file is ours and half written
        throw;
    }
}

void move(const fs::path& from, const fs::path& to, Existing existing) {
    if (renamed(from, to, existing)) return;
    if (errno != EXDEV) throwError("cannot move", from, errno);

    const fs::path temporary = hiddenBeside(to);
    try {
        fs::copy(from, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (!renamed(temporary, to, existing)) throwError("cannot move", from, errno);
    } catch (...) {
        std::error_code ignored;  // the copy is ours and half made; the error that stopped it is the news
        fs::remove_all(temporary, ignored);
        throw;
    }
    fs::remove_all(from);
}

int (*linkCall)(const char*, const char*) = ::link;

void placeNew(const fs::path& from, const fs::path& to) {
    if (linkCall(from.c_str(), to.c_str()) == 0) return;
    switch (errno) {
        // The file system makes no hard links here (or not across these two folders).
        case EPERM:
        case EOPNOTSUPP:
        case ENOSYS:
        case EMLINK:
        case EXDEV:
            move(from, to, Existing::refuse);
            return;
        default:
            throwError("cannot move", from, errno);
    }
}

void writeNewDocument(const fs::path& file, std::string_view bytes) {
    const fs::path temporary = hiddenBeside(file);
    FileDescriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (descriptor.get() < 0) throwError("cannot write file", file, errno);
    try {
        writeAll(descriptor.get(), bytes, file);
        if (::fsync(descriptor.get()) != 0) throwError("cannot write file", file, errno);
        if (descriptor.close() != 0) throwError("cannot write file", file, errno);
        placeNew(temporary, file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // A hard link leaves the hidden name behind; a move has taken it already.
    ::unlink(temporary.c_str());
}

Date creationDate(const fs::path& file) {
    struct statx status {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0) {
        throwError("cannot read file attributes", file, errno);
    }
    const struct statx_timestamp& time = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
    return Date::fromUnix(static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9);
}

namespace {

std::string readOpened(int descriptor, const struct stat& status, const fs::path& file,
                       std::size_t limit = std::string::npos) {
    // The size is a hint only: the file may change while it is read, and a sparse file may claim
    // far more than it holds, so memory is taken as bytes arrive past a first block. One spare byte
    // lets the usual case end with a single read that returns 0.
    constexpr std::size_t firstBlock = 64 << 20;
    const std::size_t hint = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
    std::string content(std::min({hint, limit, firstBlock}), '\0');
    std::size_t size = 0;
    while (size < limit) {
        if (size == content.size()) content.resize(std::min(size * 2, limit));
        const ssize_t count = ::read(descriptor, content.data() + size, content.size() - size);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwError("cannot read file", file, errno);
        }
        size += static_cast<std::size_t>(count);
    }
    content.resize(size);
    return content;
}

// Opened without blocking on a pipe at the name; a regular file reads as usual.
FileDescriptor openRegular(const fs::path& file, int flags, struct stat& status) {
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
    if (descriptor.get() < 0) throwError("cannot read file", file, errno);
    if (::fstat(descriptor.get(), &status) != 0) throwError("cannot read file", file, errno);
    if (!S_ISREG(status.st_mode)) throwError("cannot read file", file, EINVAL);
    return descriptor;
}

}  // namespace

std::string readFile(const fs::path& file, std::size_t largest) {
    struct stat status {};
    const FileDescriptor descriptor = openRegular(file, 0, status);
    const std::size_t limit = largest == std::string::npos ? largest : largest + 1;
    std::string content = readOpened(descriptor.get(), status, file, limit);
    if (content.size() > largest) throwError("cannot read file", file, EFBIG);
    return content;
}

std::string readRegularFile(const fs::path& file, std::size_t limit) {
    struct stat status {};
    const FileDescriptor descriptor = openRegular(file, O_NOFOLLOW, status);
    return readOpened(descriptor.get(), status, file, limit);
}

bool isExecutableFile(const fs::path& path) {
    std::error_code unreadable;
    return fs::is_regular_file(path, unreadable) && ::access(path.c_str(), X_OK) == 0;
}

fs::perms mode(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

void setMode(const fs::path& path, fs::perms mode) {
    fs::permissions(path, mode, fs::perm_options::replace);
}

std::string safeName(std::string_view text) {
    std::u32string name = Text::codePoints(text);
    for (char32_t& character : name)
        if (character == U'/' || character == U':' || character == U'\\' || Text::isControl(character)) character = U'-';
    return Text::utf8(name);
}

std::string fittedName(std::string_view stem, std::size_t reserved) {
    if (stem.size() + reserved <= nameLimit) return std::string(stem);
    const std::size_t room = reserved < nameLimit ? nameLimit - reserved : 0;
    std::string fitted;
    for (const std::string& character : Text::characters(stem)) {
        if (fitted.size() + character.size() > room) break;
        fitted += character;
    }
    return fitted;
}

}  // namespace brivel::Files
