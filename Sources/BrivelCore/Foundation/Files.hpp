#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Date.hpp"

// Files and folders with the modes the team's data needs. Every failure is thrown as
// std::filesystem::filesystem_error carrying the path and the system's error code.
namespace brivel::Files {

inline constexpr std::filesystem::perms privateFolderMode = static_cast<std::filesystem::perms>(0700);
inline constexpr std::filesystem::perms privateFileMode = static_cast<std::filesystem::perms>(0600);

enum class Parents {
    create,     // missing parent folders are made too
    mustExist,  // the parent folder must already be there
};

// Creates `folder`; an existing folder is accepted as it is. Every folder this creates gets
// mode 0700.
void createFolder(const std::filesystem::path& folder, Parents parents = Parents::create);

// Creates exactly this one folder with mode 0700; fails when anything already exists at the path,
// so the caller knows the folder is its own.
void createNewFolder(const std::filesystem::path& folder);

// Replaces `file` whole: the bytes go to a temporary file beside it (mode `mode`), are flushed to
// disk and then renamed over the target, so a reader sees the old or the new file, never a part.
// A failure before the rename leaves the old file as it was and no temporary file behind.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::filesystem::perms mode = privateFileMode);

// Writes a new file holding `bytes`, with mode `mode`: fails with EEXIST when anything is at the
// path (a dangling link too), also when it appears meanwhile, so a file someone else wrote is
// never touched. A write that fails after the file was made removes it again.
void writeNewFile(const std::filesystem::path& file, std::string_view bytes,
                  std::filesystem::perms mode = privateFileMode);

enum class Existing {
    refuse,   // fail when anything is at the target, also when it appears meanwhile
    replace,  // a file at the target is replaced whole
};

// Moves a file, symbolic link or folder to `to`, whose folder must exist; also onto another file
// system, where the item is copied beside the target under a hidden name (links as links,
// folders whole), renamed into place and only then removed at `from`. A failed move leaves
// nothing new at `to` and `from` as it was, except when removing the original copy fails.
void move(const std::filesystem::path& from, const std::filesystem::path& to, Existing existing = Existing::refuse);

// Puts the finished file `from` at `to`, which must be free, never replacing what appears there
// meanwhile: a hard link (the name `from` stays), or, where the file system makes no hard links,
// move() refusing an existing target. Either way `to` gets the whole file or nothing.
void placeNew(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes a new file at `file`, never replacing anything there, also not a file that appears
// meanwhile: the bytes go whole to a hidden file beside it, which placeNew() then puts in place.
// A taken name fails with std::errc::file_exists and leaves no trace. The file gets the
// permissions the user's umask gives new files, as any document the user saves.
void writeNewDocument(const std::filesystem::path& file, std::string_view bytes);

// The link(2) call of placeNew(); tests replace it to stand for a file system without hard links.
extern int (*linkCall)(const char* from, const char* to);

// The whole content of `file` (links followed) when it is a regular file. Anything else at the
// name (a pipe, a socket, a device) fails with EINVAL at once, rather than waiting for a writer or
// reading without end. A file of more than `largest` bytes fails with EFBIG once that much is read,
// whatever size it claims, so a sparse file or one that grows cannot make the read cost more.
std::string readFile(const std::filesystem::path& file, std::size_t largest = std::string::npos);

// The whole content of `file` when the name itself is a regular file: a symbolic link there is
// never followed (ELOOP) and anything else fails with EINVAL, so that a name in a folder someone
// else filled cannot lead the read to another file of this machine.
// With `limit`, at most that many bytes from its start.
std::string readRegularFile(const std::filesystem::path& file, std::size_t limit = std::string::npos);

// Whether `path` names a regular file (links followed) that this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

// When the file (links followed) was made: its birth time where the file system records one,
// else the time of its last change.
Date creationDate(const std::filesystem::path& file);

// The POSIX permission bits of `path` (links followed), and setting them exactly.
std::filesystem::perms mode(const std::filesystem::path& path);
void setMode(const std::filesystem::path& path, std::filesystem::perms mode);

// The most bytes one file or folder name may have (ext4, and most file systems besides).
inline constexpr std::size_t nameLimit = 255;

// A user's text as one file or folder name: "/", ":", "\" and control characters become "-".
std::string safeName(std::string_view text);

// `stem` cut between two characters (never inside one, nor inside an emoji sequence) so that it
// and `reserved` more bytes (a number, an extension) fit in one name; whole when it fits.
std::string fittedName(std::string_view stem, std::size_t reserved = 0);

}  // namespace brivel::Files
