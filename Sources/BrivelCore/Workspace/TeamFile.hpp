#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

// The team file as the user meets it, shared by the workbench and the memory tool: what can be
// wrong with it, the sentence that names the file and the cause, and the checks both make before
// they read or write it.
namespace brivel::TeamFile {

enum class Fault {
    missing,     // nothing at the path
    unreadable,  // the file or a folder on its way may not be read
    notTeam,     // not an SQLite file, or one without the team's tables
    older,       // a team of an earlier release that the workbench has not upgraded yet
    damaged,     // the integrity test fails, or SQLite finds the file malformed
    full,        // the disk has no room left for what must be written
    readOnly,    // the file, its folder or its volume may not be written
    unsettled,   // only readable without SQLite's shared journal, and it may change meanwhile
    diskError,   // the disk reported an error while the file was read or written
    locked,      // another program held the file's lock past the busy wait
};

// The sentence for `fault` of the team file at `file`; it names the file (made absolute) and, for
// a file that cannot be written, what stands in the way.
std::string sentence(Fault fault, const std::filesystem::path& file);

// Throws ClientError with the sentence.
[[noreturn]] void refuse(Fault fault, const std::filesystem::path& file);

// The fault behind an SQLite failure (its extended result code and the system error number
// SQLite met); nothing when the failure is not the file's (a constraint, a trigger's refusal).
std::optional<Fault> fault(int sqliteCode, int systemError, const std::filesystem::path& file);
// The fault behind a failed file operation on the team file or its folder.
std::optional<Fault> fault(const std::error_code& error, const std::filesystem::path& file);

// What keeps the file from being opened at all, before SQLite tries: nothing at the path, a path
// that cannot be reached or read, or no SQLite file. Nothing when `file` is a readable SQLite
// file, or empty (SQLite reads it as an empty database: a new team to the workbench).
std::optional<Fault> examine(const std::filesystem::path& file);

// The schema version in the file's own header (SQLite's user_version), when it has a whole
// header. Without a journal beside it (journaled()) this is the file's version: every team has one
// from its first save on, so 0 marks an SQLite file of another program.
std::optional<std::uint32_t> headerVersion(const std::filesystem::path& file);

// Whether a journal with content lies beside the file: then its newest state is not in the file
// alone.
bool journaled(const std::filesystem::path& file);

// Whether the file cannot change while it is read without SQLite's locks: its log holds nothing,
// and no writer could start one, because its volume is mounted read-only, or the file grants no
// one write access, or its folder grants no one write access (so no SQLite writer can make the
// journal it needs beside the file). Any one of them is enough; a writer must first change a
// mode. Root is held back by none of them: a reader of such a file reads it again when the file
// changed (its identity, or a journal beside it) and before it calls the file damaged.
bool unchanging(const std::filesystem::path& file);

// The integrity test that must pass before anything is written: SQLite's quick check finds
// nothing and no reference is broken. `first` runs a statement and returns column 0 of its last
// row, or nothing.
using First = std::function<std::optional<std::string>(const std::string& statement)>;
bool intact(const First& first);

// What tells one file at a path from another, and one state of it from the next: its device and
// inode, size and modification time.
struct Identity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;

    bool sameFile(const Identity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const Identity&) const = default;
};
// Nothing when the file's state cannot be read.
std::optional<Identity> identity(const std::filesystem::path& file);

// The integrity test once per file in this process: it reads the whole file, so it runs again
// only when the file at `file` is another than the one tested (its device, inode, size or
// modification time differ), and its verdict stands meanwhile. Damage that comes later shows as
// SQLite's own corruption error on the pages a write touches.
bool intactOnce(const std::filesystem::path& file, const First& first);
// After this process wrote the file through SQLite: the file as it is now is the one tested
// (its size and modification time changed by the write alone).
void wroteThrough(const std::filesystem::path& file);
// The file is known damaged (SQLite met a damaged page): the next test reads it again.
void forgetTest(const std::filesystem::path& file);

}  // namespace brivel::TeamFile
