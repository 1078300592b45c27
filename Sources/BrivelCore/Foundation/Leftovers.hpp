#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/FileDescriptor.hpp"

// What a run leaves behind and how it is found: the processes that hold a run's mark through the
// tool's locked byte, and the control group a run's processes are kept in where the system lets
// this user make one. Merely having a mark open makes no process one of a run: a backup, an
// indexer or another process of the workbench that looks at the marks must never be taken for one.
// Shared by the keeper program, which must not need the rest of the core, and by the runner,
// which clears what a dead run left.
namespace brivel::Leftovers {

// Reads what one read gives of the small file `path` below the open /proc `procFolder` (a
// process's stat or a descriptor's fdinfo, which the kernel hands out whole in one read) into
// `buffer`, ended by a NUL; the count of bytes read, 0 when there is nothing to read.
std::size_t readSmall(int procFolder, const std::string& path, char* buffer, std::size_t size);

// What /proc/PID/stat tells of a process: its state letter, parent, process group and start
// time (in clock ticks since boot, which tells two holders of one PID apart).
struct ProcessStat {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long started = 0;
};

// The stat line of /proc/`name` (read through `procFolder`, an open /proc, or AT_FDCWD with an
// absolute `name`); none when it cannot be read.
std::optional<ProcessStat> processStat(int procFolder, const char* name);

// A pidfd on the process of /proc/`name` (read through `procFolder`, an open /proc) that started
// at `started` (ProcessStat::started), or none when that process has ended meanwhile and its PID
// may name another. Signals sent through it never reach a process that takes the PID later.
FileDescriptor pidfdOf(int procFolder, const char* name, unsigned long long started);

// Whether the process of a pidfd has ended (a zombie has; it only awaits reaping).
bool ended(const FileDescriptor& pidfd);

// Sends `number` through the pidfd; a process that has ended is left alone.
void signal(const FileDescriptor& pidfd, int number);

// A run's mark file tells who of the run lives by read locks of open file descriptions on two of
// its bytes: the owner and the keeper share one on `ownerByte`, the tool's processes one on
// `toolByte`. A lock of an open file description lasts while any process holds that description.
inline constexpr off_t ownerByte = 0;
inline constexpr off_t toolByte = 1;

// Takes a lock of the open file description `descriptor` on `byte` (a read lock, or with `write` a
// write lock) without waiting; whether it was taken.
bool lockByte(int descriptor, off_t byte, bool write);

// Whether the process of /proc/`name` (read through `procFolder`, an open /proc) holds the file
// `file` (device and inode as fstat gives them) through an open file description with a lock on
// `lockedByte`.
bool holds(int procFolder, const char* name, const struct stat& file, off_t lockedByte);

// Every live process but this one that holds the file through an open file description with a
// lock on `lockedByte`, each by a pidfd taken when it was found.
std::vector<FileDescriptor> holdersOf(const struct stat& file, off_t lockedByte);

// Ends those processes at once (stopped first, so that they start nothing more, then killed) and
// returns once none is left or about 5 s have passed. Never fails.
void kill(const struct stat& file, off_t lockedByte);

// The folder under which this process may make control groups (its own group of the unified
// hierarchy), when that hierarchy is mounted; whether it is writable is found by trying.
std::optional<std::string> controlGroupBase();

// The prefix of a run's control group under that base; the keeper's PID follows it.
inline constexpr const char* controlGroupPrefix = "brivel-run-";

// The processes of the control group `folder` now; none when it cannot be read.
std::vector<pid_t> controlGroupMembers(const std::string& folder);

// Ends every process of the control group `folder` (cgroup.kill), waits up to about 2 s for it to
// empty, and removes it. Never fails.
void endControlGroup(const std::string& folder);

}  // namespace brivel::Leftovers
