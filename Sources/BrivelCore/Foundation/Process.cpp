#include "BrivelCore/Foundation/Process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "BrivelCore/Foundation/ProcessTree.hpp"

extern char** environ;

namespace brivel {

namespace {

using std::chrono::milliseconds;

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void checkSpawn(int error) {
    if (error != 0) throwErrno(error, "cannot prepare a process");
}

// One of posix_spawn's setting objects, made by `init` and destroyed by `destroy` on every way out.
template <class Setting, int (*init)(Setting*), int (*destroy)(Setting*)>
class SpawnSetting {
public:
    SpawnSetting() { checkSpawn(init(&setting_)); }
    ~SpawnSetting() { destroy(&setting_); }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;

    Setting* get() { return &setting_; }

private:
    Setting setting_;
};

using FileActions =
    SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// A null-terminated array of C strings for exec, owning its texts.
class CStringArray {
public:
    void add(std::string text, const char* what) {
        // A NUL would silently cut the text short in the child.
        if (text.find('\0') != std::string::npos) throw std::invalid_argument(std::string("Process: a NUL byte in ") + what);
        texts_.push_back(std::move(text));
    }
    char** get() {
        pointers_.clear();
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// A pipe whose ends are closed on exec; this process's end does not block.
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe(bool parentReads) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "cannot create a pipe");
    Pipe pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    const int parentEnd = parentReads ? pipe.read.get() : pipe.write.get();
    if (::fcntl(parentEnd, F_SETFL, ::fcntl(parentEnd, F_GETFL) | O_NONBLOCK) != 0)
        throwErrno(errno, "cannot set up a pipe");
    return pipe;
}

// Called once the program has ended or has been sent KILL, so the wait is short.
siginfo_t reap(int pidfd) {
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0) {
        if (errno != EINTR) throwErrno(errno, "cannot read the exit status of a process");
    }
    return info;
}

constexpr std::size_t chunkSize = 64 * 1024;

// --- The keeper of a tied launch ---------------------------------------------------------------
// It is forked from a process that may run other threads, so until it ends it makes system calls
// only: no allocation, no locks, no library state.

constexpr char keeperDismissed = 'D';

char* appendText(char* into, const char* text) {
    while (*text != '\0') *into++ = *text++;
    return into;
}

// What the keeper reads of a process in /proc/PID/stat ("PID (NAME) STATE PPID PGRP ..." with the
// start time as field 22), counted from the last ")" since NAME may hold anything.
struct StatEntry {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long started = 0;  // in clock ticks since boot; tells two holders of one PID apart
};

bool readStat(int procFolder, const char* name, StatEntry& entry) {
    char path[64];
    *appendText(appendText(path, name), "/stat") = '\0';
    const int file = ::openat(procFolder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char buffer[1024];
    const ssize_t count = ::read(file, buffer, sizeof buffer - 1);
    ::close(file);
    if (count <= 0) return false;
    int at = -1;
    for (int index = 0; index < count; ++index) {
        if (buffer[index] == ')') at = index;
    }
    if (at < 0) return false;
    ++at;
    for (int field = 3; field <= 22; ++field) {
        while (at < count && buffer[at] == ' ') ++at;
        if (at >= count) return false;
        if (field == 3) {
            entry.state = buffer[at];
        } else if (field == 4 || field == 5 || field == 22) {
            unsigned long long number = 0;
            while (at < count && buffer[at] >= '0' && buffer[at] <= '9') number = number * 10 + static_cast<unsigned>(buffer[at++] - '0');
            if (field == 4) entry.parent = static_cast<pid_t>(number);
            if (field == 5) entry.group = static_cast<pid_t>(number);
            if (field == 22) entry.started = number;
        }
        while (at < count && buffer[at] != ' ') ++at;
    }
    return true;
}

// Whether the process of /proc/NAME holds a descriptor of the file `mark`.
bool holdsMark(int procFolder, const char* name, const struct stat& mark) {
    char path[64];
    *appendText(appendText(path, name), "/fd") = '\0';
    const int folder = ::openat(procFolder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char entries[4096];
    bool found = false;
    for (ssize_t count; !found && (count = ::getdents64(folder, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < count && !found;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            struct stat seen;
            if (entry->d_name[0] == '.' || ::fstatat(folder, entry->d_name, &seen, 0) != 0) continue;
            found = seen.st_dev == mark.st_dev && seen.st_ino == mark.st_ino;
        }
    }
    ::close(folder);
    return found;
}

// The tree that the keeper ends: the program, every process below it by parent links (whatever
// session or group it made for itself), every member of its group and every holder of the mark.
class Tree {
public:
    Tree(pid_t root, const struct stat& mark) : root_(root), mark_(mark) {}

    // One pass over /proc: every live process that belongs to the tree and is not yet listed is
    // listed and stopped (so that it starts nothing more). Whether it found any.
    bool gather() {
        bool found = false;
        each([&](pid_t pid, const char* name, const StatEntry& entry, int proc) {
            if (listed(pid, entry.started)) return;
            const bool member = (root_ > 0 && (pid == root_ || entry.group == root_)) ||
                                (entry.parent > 0 && listed(entry.parent)) || holdsMark(proc, name, mark_);
            if (!member || count_ == capacity) return;
            members_[count_++] = {pid, entry.started};
            ::kill(pid, SIGSTOP);
            found = true;
        });
        return found;
    }

    void killAll() const {
        for (std::size_t index = 0; index < count_; ++index) ::kill(members_[index].pid, SIGKILL);
    }

    // Whether a listed process still lives (one that has ended but is not reaped does not count).
    bool anyAlive() {
        bool alive = false;
        each([&](pid_t pid, const char*, const StatEntry& entry, int) { alive = alive || listed(pid, entry.started); });
        return alive;
    }

private:
    static constexpr std::size_t capacity = 4096;
    struct Member {
        pid_t pid;
        unsigned long long started;
    };

    bool listed(pid_t pid, std::optional<unsigned long long> started = std::nullopt) const {
        for (std::size_t index = 0; index < count_; ++index) {
            if (members_[index].pid == pid && (!started || members_[index].started == *started)) return true;
        }
        return false;
    }

    // Calls `visit` for every live process of /proc but the keeper and its parent: the process
    // that started it while that lives, else whoever took it over (init, or a subreaper that must
    // not be touched).
    template <class Visit>
    void each(Visit visit) {
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        const pid_t self = ::getpid();
        const pid_t parent = ::getppid();
        alignas(8) char entries[8192];
        for (ssize_t count; (count = ::getdents64(proc, entries, sizeof entries)) > 0;) {
            for (ssize_t at = 0; at < count;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                long pid = 0;
                bool numeric = entry->d_name[0] != '\0';
                for (const char* c = entry->d_name; *c != '\0'; ++c) {
                    if (*c < '0' || *c > '9') numeric = false;
                    else pid = pid * 10 + (*c - '0');
                }
                if (!numeric || pid == self || pid == parent) continue;
                StatEntry stat;
                if (!readStat(proc, entry->d_name, stat) || stat.state == 'Z' || stat.state == 'X') continue;
                visit(static_cast<pid_t>(pid), entry->d_name, stat, proc);
            }
        }
        ::close(proc);
    }

    pid_t root_;
    struct stat mark_;
    Member members_[capacity];
    std::size_t count_ = 0;
};

// The keeper's life: descriptor 0 is the read end of its pipe (and the run's mark), the held
// descriptors follow. It learns the program's number, then waits: dismissed, it ends; at the
// end of file, the process that started it has ended without dismissing it, and it kills the
// tree until none of it is left. It holds the held descriptors (a lock) until then.
[[noreturn]] void keep() {
    struct stat mark;
    if (::fstat(STDIN_FILENO, &mark) != 0) ::_exit(1);
    pid_t group = 0;
    char received[sizeof(pid_t)];
    std::size_t have = 0;
    while (true) {
        char byte;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        if (have < sizeof received) {
            received[have++] = byte;
            if (have == sizeof received) std::memcpy(&group, received, sizeof group);
        } else if (byte == keeperDismissed) {
            ::_exit(0);
        }
    }
    // The whole tree is stopped first, then killed: nothing of it can start more meanwhile. What
    // appears all the same is found on the next round.
    Tree tree(group, mark);
    const timespec pause{0, 20'000'000};
    do {
        while (tree.gather()) {
        }
        tree.killAll();
        while (tree.anyAlive()) ::nanosleep(&pause, nullptr);
    } while (tree.gather());
    ::_exit(0);
}

// Forks the keeper with `held` and the read end of a new pipe; the write end comes back, and
// the read end, which the program is to inherit as the run's mark.
pid_t startKeeper(const std::vector<int>& held, FileDescriptor& wake, FileDescriptor& mark) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "cannot create a pipe");
    mark.reset(ends[0]);
    wake.reset(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) throwErrno(errno, "cannot start a process keeper");
    if (pid > 0) return pid;

    // In the keeper. Out of the way of signals meant for the starter's group or terminal.
    ::setpgid(0, 0);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the pipe's read end and the held descriptors stay, as 0, 1, …: every other descriptor
    // of the starter (another run's wake pipe among them) is closed.
    const int kept = static_cast<int>(held.size()) + 1;
    int moved[64];
    if (kept > 64) ::_exit(1);
    for (int index = 0; index < kept; ++index) {
        moved[index] = ::fcntl(index == 0 ? ends[0] : held[static_cast<std::size_t>(index - 1)], F_DUPFD, kept);
        if (moved[index] < 0) ::_exit(1);
    }
    for (int index = 0; index < kept; ++index) {
        if (::dup2(moved[index], index) < 0) ::_exit(1);
    }
    ::close_range(static_cast<unsigned>(kept), ~0U, 0);
    keep();
}

}  // namespace

Process::Input Process::Input::null() { return {}; }

Process::Input Process::Input::bytes(std::string bytes) {
    Input input;
    input.kind_ = Kind::bytes;
    input.bytes_ = std::move(bytes);
    return input;
}

Process::Input Process::Input::file(std::filesystem::path file) {
    Input input;
    input.kind_ = Kind::file;
    input.file_ = std::move(file);
    return input;
}

Process::Input Process::Input::descriptor(int descriptor) {
    Input input;
    input.kind_ = Kind::descriptor;
    input.descriptor_ = descriptor;
    return input;
}

Process::Output Process::Output::null() { return {}; }

Process::Output Process::Output::capture(std::size_t cap) {
    Output output;
    output.kind_ = Kind::capture;
    output.cap_ = cap;
    return output;
}

Process::Output Process::Output::descriptor(int descriptor) {
    Output output;
    output.kind_ = Kind::descriptor;
    output.descriptor_ = descriptor;
    return output;
}

Process::Terminal Process::Terminal::open(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throwErrno(errno, "cannot open a pseudo-terminal");
    Terminal terminal{FileDescriptor(master), FileDescriptor(slave)};
    for (const int descriptor : {master, slave}) {
        if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) throwErrno(errno, "cannot set up a pseudo-terminal");
    }
    return terminal;
}

Process::Process(Launch launch) {
    if (!launch.executable.is_absolute())
        throw std::invalid_argument("Process: the executable must be an absolute path: " + launch.executable.string());

    static std::once_flag ignoreBrokenPipes;
    std::call_once(ignoreBrokenPipes, [] { ::signal(SIGPIPE, SIG_IGN); });

    CStringArray arguments;
    arguments.add(launch.executable.string(), "the executable");
    for (std::string& argument : launch.arguments) arguments.add(std::move(argument), "an argument");
    CStringArray environment;
    if (launch.environment) {
        for (const auto& [name, value] : *launch.environment) {
            if (name.empty() || name.find('=') != std::string::npos)
                throw std::invalid_argument("Process: not an environment variable name: " + name);
            environment.add(name + "=" + value, "the environment");
        }
    }

    FileActions actions;
    FileDescriptor childInput;  // this process's copies of the child's ends, closed after the spawn
    FileDescriptor childOutput;
    FileDescriptor childError;

    if (launch.terminal) {
        // Opened by its name in the child after setsid and without O_NOCTTY, the slave becomes the
        // controlling terminal of the new session.
        char name[256];
        if (const int error = ::ttyname_r(*launch.terminal, name, sizeof name); error != 0)
            throwErrno(error, "not a terminal");
        checkSpawn(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, name, O_RDWR, 0));
        checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), STDIN_FILENO, STDOUT_FILENO));
        checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), STDIN_FILENO, STDERR_FILENO));
    } else {
        switch (launch.input.kind_) {
        case Input::Kind::null:
            checkSpawn(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
            break;
        case Input::Kind::bytes: {
            Pipe pipe = makePipe(false);
            childInput = std::move(pipe.read);
            if (!launch.input.bytes_.empty()) {
                input_ = std::move(pipe.write);
                pendingInput_ = std::move(launch.input.bytes_);
            }
            break;
        }
        case Input::Kind::file:
            childInput.reset(::open(launch.input.file_.c_str(), O_RDONLY | O_CLOEXEC));
            if (!childInput)
                throw std::filesystem::filesystem_error("cannot open standard input", launch.input.file_,
                                                        std::error_code(errno, std::generic_category()));
            break;
        case Input::Kind::descriptor:
            checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), launch.input.descriptor_, STDIN_FILENO));
            break;
        }
        if (childInput) checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), childInput.get(), STDIN_FILENO));

        const auto prepare = [&](const Output& output, int target, Stream& stream, FileDescriptor& childEnd) {
            switch (output.kind_) {
            case Output::Kind::null:
                checkSpawn(posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0));
                break;
            case Output::Kind::capture: {
                Pipe pipe = makePipe(true);
                stream.pipe = std::move(pipe.read);
                stream.cap = output.cap_;
                childEnd = std::move(pipe.write);
                checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), childEnd.get(), target));
                break;
            }
            case Output::Kind::descriptor:
                checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), output.descriptor_, target));
                break;
            }
        };
        prepare(launch.output, STDOUT_FILENO, output_, childOutput);
        prepare(launch.error, STDERR_FILENO, error_, childError);
    }

    // The inherited descriptors, and for a tied launch the mark, go to 3, 4, … from copies above
    // that range, so that no copy is overwritten before it is taken.
    std::vector<int> passed = launch.inherited;
    FileDescriptor mark;
    // A launch that fails lets its keeper go.
    struct KeeperGuard {
        Process& process;
        bool armed = true;
        ~KeeperGuard() {
            if (armed) process.dismissKeeper();
        }
    } keeperGuard{*this};
    if (launch.tied) {
        keeper_ = startKeeper(launch.inherited, keeperWake_, mark);
        passed.push_back(mark.get());
    }
    const int firstClosed = STDERR_FILENO + 1 + static_cast<int>(passed.size());
    std::vector<FileDescriptor> copies;
    for (std::size_t index = 0; index < passed.size(); ++index) {
        copies.emplace_back(::fcntl(passed[index], F_DUPFD_CLOEXEC, firstClosed));
        if (!copies.back()) throwErrno(errno, "cannot pass a descriptor to a process");
        checkSpawn(posix_spawn_file_actions_adddup2(actions.get(), copies.back().get(),
                                                    STDERR_FILENO + 1 + static_cast<int>(index)));
    }

    // Nothing else of this process's open files reaches the program.
    checkSpawn(posix_spawn_file_actions_addclosefrom_np(actions.get(), firstClosed));
    if (launch.folder) checkSpawn(posix_spawn_file_actions_addchdir_np(actions.get(), launch.folder->c_str()));

    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    // A new session makes a new process group too (setpgid would then fail).
    const short grouping = launch.terminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    checkSpawn(posix_spawnattr_setflags(attributes.get(), grouping | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    if (!launch.terminal) checkSpawn(posix_spawnattr_setpgroup(attributes.get(), 0));
    checkSpawn(posix_spawnattr_setsigdefault(attributes.get(), &defaults));
    checkSpawn(posix_spawnattr_setsigmask(attributes.get(), &noneBlocked));

    const int error = ::posix_spawn(&pid_, launch.executable.c_str(), actions.get(), attributes.get(), arguments.get(),
                                    launch.environment ? environment.get() : environ);
    if (error != 0) {
        std::string what = "cannot start " + launch.executable.string();
        if (launch.folder) what += " in " + launch.folder->string();
        throwErrno(error, what);
    }

    mark.reset();
    tellKeeper(pid_);

    pidfd_.reset(::pidfd_open(pid_, 0));
    if (!pidfd_) {
        const int openError = errno;
        // Our own unreaped child: its PID cannot have been reused yet.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        throwErrno(openError, "cannot watch " + launch.executable.string());
    }
    keeperGuard.armed = false;
}

Process::~Process() {
    if (reaped_) return;
    try {
        if (running()) ProcessTree::stop(*this);
        Result discarded;
        finish(discarded);
    } catch (...) {
        // A destructor has no one to report to; the tree has been stopped as far as it could be.
    }
}

bool Process::running() {
    if (!exited_) pump(0);
    return !exited_;
}

Process::Result Process::wait(std::optional<Clock::time_point> deadline, Clock::duration interval,
                              const Cancellation& cancellation) {
    if (reaped_) throw std::logic_error("Process::wait: the program has already been waited for");
    const auto ceilMilliseconds = [](Clock::duration duration) {
        const milliseconds::rep count = std::chrono::ceil<milliseconds>(duration).count();
        return static_cast<int>(std::clamp<milliseconds::rep>(count, 1, std::numeric_limits<int>::max()));
    };
    const int pollInterval = ceilMilliseconds(interval);

    Result result;
    while (!exited_ || output_.pipe || error_.pipe) {
        if (cancellation.stop_requested()) {
            ProcessTree::stop(*this);
            finish(result);
            throw CancellationError();
        }
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline) {
            result.timedOut = true;
            ProcessTree::stop(*this);
            break;
        }
        pump(deadline ? std::min(pollInterval, ceilMilliseconds(*deadline - now)) : pollInterval);
    }
    finish(result);
    return result;
}

void Process::signal(int number) {
    if (!reaped_) ::pidfd_send_signal(pidfd_.get(), number, nullptr, 0);  // fails only once it has ended
}

void Process::signalGroup(int number) {
    if (reaped_) return;
    ::killpg(pid_, number);  // fails when no member is left
    if (::getpgid(pid_) != pid_) signal(number);
}

Process::Environment Process::currentEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;  // not a variable; nothing to pass on
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

Process::Result Process::run(const std::filesystem::path& executable, std::vector<std::string> arguments,
                             const Cancellation& cancellation) {
    Launch launch(executable, std::move(arguments));
    launch.output = Output::capture();
    Process process(std::move(launch));
    return process.wait(std::nullopt, milliseconds(5), cancellation);
}

void Process::pump(int timeoutMilliseconds) {
    pollfd watched[4];
    enum class Source { input, output, error, exit } sources[4];
    nfds_t count = 0;
    const auto watch = [&](int descriptor, short events, Source source) {
        watched[count] = {descriptor, events, 0};
        sources[count++] = source;
    };
    if (input_) watch(input_.get(), POLLOUT, Source::input);
    if (output_.pipe) watch(output_.pipe.get(), POLLIN, Source::output);
    if (error_.pipe) watch(error_.pipe.get(), POLLIN, Source::error);
    if (!exited_) watch(pidfd_.get(), POLLIN, Source::exit);

    if (::poll(watched, count, timeoutMilliseconds) < 0) {
        if (errno == EINTR) return;
        throwErrno(errno, "cannot watch a process");
    }
    for (nfds_t index = 0; index < count; ++index) {
        if (watched[index].revents == 0) continue;
        switch (sources[index]) {
        case Source::input: writeInput(); break;
        case Source::output: read(output_); break;
        case Source::error: read(error_); break;
        case Source::exit: exited_ = true; break;
        }
    }
}

bool Process::read(Stream& stream) {
    char buffer[chunkSize];
    const ssize_t count = ::read(stream.pipe.get(), buffer, sizeof buffer);
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR) return false;
        throwErrno(errno, "cannot read the output of a process");
    }
    if (count == 0) {
        stream.pipe.reset();
        return false;
    }
    const std::size_t kept = std::min(static_cast<std::size_t>(count), stream.cap - stream.bytes.size());
    stream.bytes.append(buffer, kept);
    if (kept < static_cast<std::size_t>(count)) stream.capped = true;
    return true;
}

void Process::writeInput() {
    const ssize_t count = ::write(input_.get(), pendingInput_.data() + inputWritten_, pendingInput_.size() - inputWritten_);
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        // EPIPE: the program closed its input before taking all of it, which is its choice.
        if (errno != EPIPE) throwErrno(errno, "cannot write the input of a process");
        inputWritten_ = pendingInput_.size();
    } else {
        inputWritten_ += static_cast<std::size_t>(count);
    }
    if (inputWritten_ == pendingInput_.size()) {
        input_.reset();
        pendingInput_ = std::string();
    }
}

void Process::finish(Result& result) {
    // What the pipes already hold belongs to the result. A process outside the stopped tree may
    // still hold them open, so read only what is there, and at most what a full pipe holds.
    for (Stream* stream : {&output_, &error_}) {
        for (int chunk = 0; chunk < 16 && stream->pipe && read(*stream); ++chunk) {
        }
        stream->pipe.reset();
    }
    input_.reset();

    const siginfo_t info = reap(pidfd_.get());
    exited_ = reaped_ = true;
    result.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    result.status = info.si_status;
    result.output = std::move(output_.bytes);
    result.error = std::move(error_.bytes);
    result.outputCapped = output_.capped;
    result.errorCapped = error_.capped;
    dismissKeeper();
}

void Process::tellKeeper(pid_t group) {
    if (keeper_ < 0 || keeperTold_) return;
    keeperTold_ = true;
    // A keeper that never gets the number still finds the tree by its mark.
    const char* bytes = reinterpret_cast<const char*>(&group);
    for (std::size_t sent = 0; sent < sizeof group;) {
        const ssize_t count = ::write(keeperWake_.get(), bytes + sent, sizeof group - sent);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
    }
}

void Process::dismissKeeper() {
    if (keeper_ < 0) return;
    tellKeeper(0);  // its first bytes are always the group's number
    while (::write(keeperWake_.get(), &keeperDismissed, 1) < 0 && errno == EINTR) {
    }
    keeperWake_.reset();
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper_ = -1;
}

}  // namespace brivel
