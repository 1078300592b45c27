#include "BrivelCore/Foundation/Leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

namespace brivel::Leftovers {

namespace {

bool numeric(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

std::string readAll(const char* path) {
    std::string text;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(count));
    ::close(file);
    return text;
}

// Whether /proc/NAME/fdinfo/DESCRIPTOR shows a lock of its open file description on `byte`: a
// line "lock:\t1: OFDLCK ADVISORY  READ -1 fe:00:123 1 1" ends with the lock's first and last byte.
bool locksByte(int procFolder, const char* name, const char* descriptor, off_t byte) {
    char buffer[4096];
    const std::size_t count = readSmall(procFolder, std::string(name) + "/fdinfo/" + descriptor, buffer, sizeof buffer);
    if (count == 0) return false;
    const std::string_view info(buffer, count);
    const std::string range = " " + std::to_string(byte) + " " + std::to_string(byte);
    for (std::size_t at = 0; at < info.size();) {
        const std::size_t end = std::min(info.find('\n', at), info.size());
        const std::string_view line = info.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("lock:") && line.find("OFDLCK") != std::string_view::npos && line.ends_with(range)) return true;
    }
    return false;
}

}  // namespace

bool holds(int procFolder, const char* name, const struct stat& file, off_t lockedByte) {
    const std::string path = std::string(name) + "/fd";
    const int folder = ::openat(procFolder, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat seen;
        if (entry->d_name[0] == '.' || ::fstatat(folder, entry->d_name, &seen, 0) != 0) continue;
        if (seen.st_dev == file.st_dev && seen.st_ino == file.st_ino && locksByte(procFolder, name, entry->d_name, lockedByte)) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

std::size_t readSmall(int procFolder, const std::string& path, char* buffer, std::size_t size) {
    const int file = ::openat(procFolder, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    const ssize_t count = ::read(file, buffer, size - 1);
    ::close(file);
    if (count <= 0) return 0;
    buffer[count] = '\0';
    return static_cast<std::size_t>(count);
}

std::optional<ProcessStat> processStat(int procFolder, const char* name) {
    char buffer[1024];
    const std::size_t count = readSmall(procFolder, std::string(name) + "/stat", buffer, sizeof buffer);
    // "PID (NAME) STATE PPID PGRP ..." with the start time as field 22: NAME may hold spaces and
    // parentheses, so the fields are counted from the last ")".
    const std::string_view line(buffer, count);
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    ProcessStat stat;
    bool parent = false, group = false, started = false;
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < line.size() && line[at] == ' ') ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (at == end) return std::nullopt;
        const char* first = line.data() + at;
        const char* last = line.data() + end;
        if (field == 3) stat.state = *first;
        if (field == 4) parent = std::from_chars(first, last, stat.parent).ec == std::errc();
        if (field == 5) group = std::from_chars(first, last, stat.group).ec == std::errc();
        if (field == 22) started = std::from_chars(first, last, stat.started).ec == std::errc();
        at = end;
    }
    if (!parent || !group || !started) return std::nullopt;
    return stat;
}

FileDescriptor pidfdOf(int procFolder, const char* name, unsigned long long started) {
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || pid <= 0) return FileDescriptor();
    FileDescriptor pidfd(::pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pidfd) return pidfd;
    // The pidfd names whoever held the PID when it was opened: keep it only when that is still
    // the process that was looked at, not a newcomer that took a freed PID.
    const std::optional<ProcessStat> now = processStat(procFolder, name);
    if (!now || now->started != started || now->state == 'Z' || now->state == 'X' || ended(pidfd)) return FileDescriptor();
    return pidfd;
}

bool ended(const FileDescriptor& pidfd) {
    pollfd watched{pidfd.get(), POLLIN, 0};  // a pidfd turns readable when its process ends
    return ::poll(&watched, 1, 0) != 0;
}

void signal(const FileDescriptor& pidfd, int number) {
    // A failure means the process has ended meanwhile: nothing left to do for it.
    ::pidfd_send_signal(pidfd.get(), number, nullptr, 0);
}

bool lockByte(int descriptor, off_t byte, bool write) {
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

std::vector<FileDescriptor> holdersOf(const struct stat& file, off_t lockedByte) {
    std::vector<FileDescriptor> found;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return found;
    DIR* entries = ::fdopendir(::dup(proc));
    if (entries != nullptr) {
        const pid_t self = ::getpid();
        while (const dirent* entry = ::readdir(entries)) {
            if (!numeric(entry->d_name) || static_cast<pid_t>(std::atol(entry->d_name)) == self) continue;
            const std::optional<ProcessStat> stat = processStat(proc, entry->d_name);
            if (!stat || stat->state == 'Z' || stat->state == 'X' || !holds(proc, entry->d_name, file, lockedByte)) continue;
            if (FileDescriptor pidfd = pidfdOf(proc, entry->d_name, stat->started)) found.push_back(std::move(pidfd));
        }
        ::closedir(entries);
    }
    ::close(proc);
    return found;
}

void kill(const struct stat& file, off_t lockedByte) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (std::vector<FileDescriptor> holders = holdersOf(file, lockedByte); !holders.empty(); holders = holdersOf(file, lockedByte)) {
        for (const FileDescriptor& pidfd : holders) signal(pidfd, SIGSTOP);
        for (const FileDescriptor& pidfd : holders) signal(pidfd, SIGKILL);
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> controlGroupBase() {
    // "0::/path" names this process's group of the unified hierarchy.
    const std::string groups = readAll("/proc/self/cgroup");
    std::optional<std::string> own;
    for (std::size_t at = 0; at < groups.size();) {
        const std::size_t end = std::min(groups.find('\n', at), groups.size());
        if (groups.compare(at, 3, "0::") == 0) own = groups.substr(at + 3, end - at - 3);
        at = end + 1;
    }
    if (!own) return std::nullopt;
    // Its mount point: the fifth field of the mountinfo line whose type, after " - ", is cgroup2.
    const std::string mounts = readAll("/proc/self/mountinfo");
    for (std::size_t at = 0; at < mounts.size();) {
        const std::size_t end = std::min(mounts.find('\n', at), mounts.size());
        const std::string line = mounts.substr(at, end - at);
        at = end + 1;
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos || line.compare(separator + 3, 8, "cgroup2 ") != 0) continue;
        std::size_t field = 0;
        for (int skip = 0; skip < 4 && field != std::string::npos; ++skip) field = line.find(' ', field + 1);
        if (field == std::string::npos) continue;
        const std::size_t fieldEnd = line.find(' ', field + 1);
        const std::string point = line.substr(field + 1, fieldEnd - field - 1);
        return point + (*own == "/" ? "" : *own);
    }
    return std::nullopt;
}

std::vector<pid_t> controlGroupMembers(const std::string& folder) {
    std::vector<pid_t> pids;
    const std::string text = readAll((folder + "/cgroup.procs").c_str());
    for (const char* at = text.c_str(); *at != '\0';) {
        char* end = nullptr;
        const long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        pids.push_back(static_cast<pid_t>(pid));
        at = end;
    }
    return pids;
}

void endControlGroup(const std::string& folder) {
    const std::string killFile = folder + "/cgroup.kill";
    if (const int file = ::open(killFile.c_str(), O_WRONLY | O_CLOEXEC); file >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(file, "1", 1);
        ::close(file);
    }
    const std::string events = folder + "/cgroup.events";
    for (int pass = 0; pass < 200; ++pass) {
        if (readAll(events.c_str()).find("populated 1") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::rmdir(folder.c_str());
}

}  // namespace brivel::Leftovers
