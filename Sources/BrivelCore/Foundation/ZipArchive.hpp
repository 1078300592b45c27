#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Zip archives of one folder, as moved between machines: the folder itself is the archive's one
// top entry, names are the file system's bytes (marked UTF-8 by flag bit 11 when they are, and
// unpacked as stored either way), modes are kept and symbolic links travel as links.
namespace brivel::ZipArchive {

// An archive that cannot be read, or an entry that is refused. Failures of the file system
// itself are std::filesystem::filesystem_error, as elsewhere in Foundation.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Writes `archive` (created with the usual 0666 less the umask, or replaced once the new one is
// complete) holding `folder` as its top
// entry "<folder name>/" and everything below it: folders (empty ones too), regular files with
// their content, modes and modification times, and symbolic links as links, never followed.
// Sockets, pipes and devices carry no content and are left out.
void create(const std::filesystem::path& folder, const std::filesystem::path& archive);

// Unpacks `archive` into the existing folder `destination`, streaming each entry. Nothing is ever
// written outside `destination`:
// - the whole archive is refused before anything is written when an entry's name is absolute,
//   holds a ".." or "." component or a backslash, or names no place at all, when two entries
//   name the same place, or when an entry declares no size;
// - an entry is never written past the size it declares: one that holds more or fewer bytes is
//   refused, and nothing further is extracted;
// - a link is never followed while writing: an entry whose path passes through a symbolic link
//   (or through a file) is refused, as is an entry whose place is already taken, and nothing
//   further is extracted.
// Files get their stored modes masked to 0755 (no setuid, setgid or sticky bit, no write for
// group or others), folders the same plus full access for their owner; entries without stored
// modes get 0644 and 0755. Links are made as they were stored. Entries under "__MACOSX/", where
// Mac archivers set aside resource forks and extended attributes, are skipped.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination);

// What `extract` would write, read from the archive's entries once: the bytes of all of it (the
// sizes the files and links declare, added up), to check for room before extracting, and the size
// each of `names` ("folder/file", as `extract` would place it below the destination) declares as
// a file entry, which is all that `extract` writes of it; nothing for a name with no such entry.
// Throws for the archives that `extract` refuses before writing anything.
struct Declared {
    std::uintmax_t content = 0;
    std::vector<std::optional<std::uintmax_t>> files;  // one for each of `names`, in order
};
Declared declared(const std::filesystem::path& archive, const std::vector<std::string>& names);

}  // namespace brivel::ZipArchive
