// brivel-keeper: starts one agent tool for a run and sees to it that nothing of the run outlives
// the run, whoever ends first. It is the tool's parent and a child subreaper, so whatever the tool
// starts and leaves (a helper in a session of its own included) comes back to it; it ends when the
// tool has ended and none of that is left, with the tool's own exit status, so the process that
// started it sees the tool's end only once the run is over.
//
//     brivel-keeper COUNT EXECUTABLE ARG0 ARGS...
//
// Descriptors: 0 to 2 and 3 to 3+COUNT-1 are passed on to the tool; 3+COUNT is the run's mark,
// which the tool inherits too (a mark file is opened anew for it, so that a lock the starter and
// the keeper share stays theirs alone); 3+COUNT+1 is the read end of the starter's pipe, whose
// end of file tells that the starter has died; 3+COUNT+2 takes the outcome of the launch, four
// bytes of errno (0 once the tool runs), and at the end one byte once nothing of the run is left.
//
// The run is over when the tool has ended (what is left of its process group gets TERM and up to
// 1 s), on TERM (the tool's group gets TERM and up to 0.5 s), or when the starter has died; what
// left the group is stopped at once, and in the end everything that is left is killed. Where the unified control group hierarchy
// lets this user make a group, the tool runs in one of its own, which is ended with cgroup.kill.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BrivelCore/Foundation/Leftovers.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

volatile std::sig_atomic_t terminated = 0;

void noteTermination(int) { terminated = 1; }

using StatEntry = brivel::Leftovers::ProcessStat;
using brivel::FileDescriptor;

// The run's processes, each known by what the run made: descent from the keeper by parent links
// (whatever session or group it made for itself; orphans come back to the keeper, the
// subreaper), the run's control group, and a lock of the tool's open file of the mark on the
// tool's byte. A process that merely has the mark open (a backup, an indexer, another process of
// the workbench that looks whether a run lives) is none of them. The keeper and its own parent
// (the starter, or whoever took the keeper over) are never members. Each member is held by a
// pidfd taken when it was found, and signalled through it, so a PID reused later is never hit.
class Tree {
public:
    Tree(const struct stat* mark, const std::optional<std::string>& group) : mark_(mark), group_(group) {}

    // One pass over /proc that lists every member not yet listed, stopped when `stop` is set (so
    // that it starts nothing more). Whether it found any.
    bool gather(bool stop) {
        bool found = false;
        const std::vector<pid_t> grouped = group_ ? brivel::Leftovers::controlGroupMembers(*group_) : std::vector<pid_t>();
        each([&](pid_t pid, const char* name, const StatEntry& entry, int proc) {
            if (listed(pid, entry.started)) return;
            const bool member = entry.parent == self_ || (entry.parent > 0 && listedAlive(entry.parent)) ||
                                std::find(grouped.begin(), grouped.end(), pid) != grouped.end() ||
                                (mark_ != nullptr && brivel::Leftovers::holds(proc, name, *mark_, brivel::Leftovers::toolByte));
            if (!member) return;
            FileDescriptor pidfd = brivel::Leftovers::pidfdOf(proc, name, entry.started);
            // It ended meanwhile. (With no descriptor left, the reads of /proc above already miss
            // a process before this does: the limit raised at the start keeps that out of reach.)
            if (!pidfd) return;
            if (stop) brivel::Leftovers::signal(pidfd, SIGSTOP);
            members_.push_back({pid, entry.group, entry.started, std::move(pidfd)});
            found = true;
        });
        return found;
    }

    void signalAll(int number) const {
        for (const Member& member : members_) brivel::Leftovers::signal(member.pidfd, number);
    }

    // Stops every listed process outside the process group `group`.
    void stopOutside(pid_t group) const {
        for (const Member& member : members_) {
            if (member.group != group) brivel::Leftovers::signal(member.pidfd, SIGSTOP);
        }
    }

    // Whether a listed process (of the process group `group` only, when given) still lives; one
    // that has ended but is not reaped does not count.
    bool anyAlive(std::optional<pid_t> group = std::nullopt) const {
        return std::any_of(members_.begin(), members_.end(), [&](const Member& member) {
            return (!group || member.group == *group) && !brivel::Leftovers::ended(member.pidfd);
        });
    }

private:
    struct Member {
        pid_t pid;
        pid_t group;
        unsigned long long started;
        FileDescriptor pidfd;
    };

    bool listed(pid_t pid, unsigned long long started) const {
        return std::any_of(members_.begin(), members_.end(),
                           [&](const Member& member) { return member.pid == pid && member.started == started; });
    }

    // Whether `pid` is a listed member that still lives, so that its PID is still its own.
    bool listedAlive(pid_t pid) const {
        return std::any_of(members_.begin(), members_.end(), [&](const Member& member) {
            return member.pid == pid && !brivel::Leftovers::ended(member.pidfd);
        });
    }

    template <class Visit>
    void each(Visit visit) {
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        DIR* entries = ::fdopendir(::dup(proc));
        const pid_t parent = ::getppid();
        while (entries != nullptr) {
            const dirent* entry = ::readdir(entries);
            if (entry == nullptr) break;
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || pid == self_ || pid == parent) continue;
            const std::optional<StatEntry> stat = brivel::Leftovers::processStat(proc, entry->d_name);
            if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
            visit(static_cast<pid_t>(pid), entry->d_name, *stat, proc);
        }
        if (entries != nullptr) ::closedir(entries);
        ::close(proc);
    }

    const struct stat* mark_;                // none: the run is known by descent and its group alone
    const std::optional<std::string>& group_;  // the run's control group, where there is one
    pid_t self_ = ::getpid();
    std::vector<Member> members_;
};

class Keeper {
public:
    Keeper(int markDescriptor) {
        // Only a mark file tells members by the tool's locked byte; a pipe in its place (no mark
        // could be made) locks nothing, and the run is known by descent and its group alone.
        struct stat mark;
        if (::fstat(markDescriptor, &mark) == 0 && S_ISREG(mark.st_mode)) {
            mark_ = mark;
            marked_ = true;
        }
        if (const auto base = brivel::Leftovers::controlGroupBase()) {
            const std::string folder = *base + "/" + brivel::Leftovers::controlGroupPrefix + std::to_string(::getpid());
            if (::mkdir(folder.c_str(), 0755) == 0) group_ = folder;
        }
    }

    const struct stat* mark() const { return marked_ ? &mark_ : nullptr; }
    const std::optional<std::string>& group() const { return group_; }

    // Reaps every ended child; whether the tool was among them (its status kept).
    bool reap(pid_t tool) {
        bool ended = false;
        for (int status; true;) {
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) break;
            if (pid == tool) {
                status_ = status;
                ended = true;
            }
        }
        return ended;
    }

    // Ends what is left of the run. With a `grace`, whatever left the tool's process group (a
    // helper in a session of its own) is stopped at once, and the group gets TERM in one call, so
    // that no shell of it goes on with its script once a child has ended, and up to `grace` to
    // end. Then everything is stopped and killed, round after round, until nothing is left.
    void end(pid_t tool, Clock::duration grace) {
        Tree tree(mark(), group_);
        const pid_t group = ::getpgrp();  // the tool's too
        const auto waitAll = [&](Clock::duration patience, std::optional<pid_t> only) {
            const auto deadline = Clock::now() + patience;
            while (true) {
                reap(tool);
                if (!tree.anyAlive(only) || Clock::now() >= deadline) return;
                std::this_thread::sleep_for(20ms);
            }
        };
        if (grace > Clock::duration::zero()) {
            tree.gather(false);
            tree.stopOutside(group);
            ::kill(-group, SIGTERM);  // the keeper itself only takes note
            waitAll(grace, group);
        }
        do {
            while (tree.gather(true)) {
            }
            if (group_) {
                const std::string kill = *group_ + "/cgroup.kill";
                if (const int file = ::open(kill.c_str(), O_WRONLY | O_CLOEXEC); file >= 0) {
                    [[maybe_unused]] const ssize_t written = ::write(file, "1", 1);
                    ::close(file);
                }
            }
            tree.signalAll(SIGKILL);
            waitAll(10s, std::nullopt);
        } while (tree.gather(true));
        if (group_) brivel::Leftovers::endControlGroup(*group_);
        reap(tool);
    }

    [[noreturn]] void exitAsTool() const {
        if (!status_) ::_exit(0);
        if (WIFEXITED(*status_)) ::_exit(WEXITSTATUS(*status_));
        const int number = WTERMSIG(*status_);
        // The same signal ends the keeper, without a core of its own.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(number);
        ::_exit(128 + number);
    }

private:
    struct stat mark_{};
    bool marked_ = false;
    std::optional<std::string> group_;
    std::optional<int> status_;
};

void send(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t count = ::write(descriptor, bytes + sent, size - sent);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
    }
}

void report(int descriptor, int error) { send(descriptor, &error, sizeof error); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 125;
    const int count = std::atoi(argv[1]);
    const int mark = 3 + count;
    const int wake = mark + 1;
    const int outcome = mark + 2;
    for (const int descriptor : {wake, outcome}) ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The ending holds one pidfd per process of the run: a tool that leaves a thousand helpers
    // must not run the keeper out of descriptors. The tool gets the limit the keeper was given.
    rlimit files{};
    const bool limited = ::getrlimit(RLIMIT_NOFILE, &files) == 0;
    if (limited) {
        const rlimit raised{files.rlim_max, files.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    // Out of the way of signals meant for the starter's terminal; TERM is the order to end the run.
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(number, SIG_IGN);
    struct sigaction onTerm {};
    onTerm.sa_handler = noteTermination;
    ::sigaction(SIGTERM, &onTerm, nullptr);

    Keeper keeper(mark);
    struct stat markFile;
    int toolMark = -1;
    if (::fstat(mark, &markFile) == 0 && S_ISREG(markFile.st_mode)) {
        // The tool's own open file of the mark, read-locked on the tool's byte while any of its
        // processes holds it (a read lock needs a descriptor open for reading).
        toolMark = ::open(("/proc/self/fd/" + std::to_string(mark)).c_str(), O_RDONLY | O_CLOEXEC);
        if (toolMark >= 0) brivel::Leftovers::lockByte(toolMark, brivel::Leftovers::toolByte, false);
    }
    int launched[2];
    if (::pipe2(launched, O_CLOEXEC) != 0) {
        report(outcome, errno);
        return 125;
    }
    const pid_t keeperPid = ::getpid();
    const pid_t tool = ::fork();
    if (tool == 0) {
        // Should the keeper be killed with the starter, the tool does not run on unstopped (what it
        // started is cleared by the next run's sweep).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeperPid) ::_exit(127);
        if (keeper.group()) {
            const std::string procs = *keeper.group() + "/cgroup.procs";
            if (const int file = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC); file >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(file, "0", 1);
                ::close(file);
            }
        }
        if (limited) ::setrlimit(RLIMIT_NOFILE, &files);
        for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (toolMark >= 0) ::dup2(toolMark, mark);
        ::execve(argv[2], argv + 3, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(launched[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(launched[1]);
    if (toolMark >= 0) ::close(toolMark);
    int error = tool < 0 ? errno : 0;
    if (tool > 0) {
        while (::read(launched[0], &error, sizeof error) < 0 && errno == EINTR) {
        }
    }
    ::close(launched[0]);
    report(outcome, error);
    if (error != 0) {
        keeper.end(tool, Clock::duration::zero());
        ::close(outcome);
        return 127;
    }

    // The run ends with the tool (what it left has 1 s), on TERM (the tool's group has 0.5 s), or
    // with the starter (at once).
    Clock::duration grace = Clock::duration::zero();
    while (true) {
        pollfd watched{wake, POLLIN, 0};
        ::poll(&watched, 1, 20);
        if (watched.revents != 0) {
            char bytes[64];
            const ssize_t read = ::read(wake, bytes, sizeof bytes);
            if (read == 0 || (read < 0 && errno != EINTR && errno != EAGAIN)) break;  // the starter is gone
        }
        if (keeper.reap(tool)) {
            grace = 1s;
            break;
        }
        if (terminated) {
            grace = 500ms;
            break;
        }
    }
    keeper.end(tool, grace);
    // The starter learns that nothing of the run is left, and need not look for itself.
    const char cleared = 'C';
    send(outcome, &cleared, 1);
    keeper.exitAsTool();
}
