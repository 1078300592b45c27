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

// The keeper program of a tied launch: beside this program, or one folder up (the tools and the
// benchmarks live one folder below the programs they are built with).
std::filesystem::path keeperProgram() {
    static const std::filesystem::path found = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return std::filesystem::path();
        for (const std::filesystem::path& folder : {self.parent_path(), self.parent_path().parent_path()}) {
            const std::filesystem::path candidate = folder / "brivel-keeper";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return std::filesystem::path();
    }();
    return found;
}

// Reads the keeper's report of the launch: 0 once the tool runs, else the errno of its start. A
// keeper that ends without a word has failed to start the tool.
int keeperOutcome(const FileDescriptor& outcome) {
    int error = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    for (std::size_t have = 0; have < sizeof error;) {
        const ssize_t count = ::read(outcome.get(), bytes + have, sizeof error - have);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return ECHILD;
        have += static_cast<std::size_t>(count);
    }
    return error;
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
    std::filesystem::path program = launch.executable;
    if (launch.tied) {
        // The keeper starts the program with the words after its own.
        program = keeperProgram();
        if (program.empty()) throwErrno(ENOENT, "the run keeper brivel-keeper is missing");
        arguments.add("brivel-keeper", "the keeper");
        arguments.add(std::to_string(launch.inherited.size()), "the keeper");
        arguments.add(launch.executable.string(), "the executable");
    }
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

    // The inherited descriptors, and for a tied launch the mark, the read end of the keeper's pipe
    // and the write end of its report, go to 3, 4, … from copies above that range, so that no copy
    // is overwritten before it is taken.
    std::vector<int> passed = launch.inherited;
    FileDescriptor keeperEnd;
    FileDescriptor outcome;
    FileDescriptor keeperOutcomeEnd;
    if (launch.tied) {
        Pipe wake = makePipe(false);
        keeperWake_ = std::move(wake.write);
        keeperEnd = std::move(wake.read);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "cannot create a pipe");
        outcome.reset(ends[0]);
        keeperOutcomeEnd.reset(ends[1]);
        passed.push_back(launch.mark.value_or(keeperEnd.get()));
        passed.push_back(keeperEnd.get());
        passed.push_back(keeperOutcomeEnd.get());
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

    int error = ::posix_spawn(&pid_, program.c_str(), actions.get(), attributes.get(), arguments.get(),
                              launch.environment ? environment.get() : environ);
    if (error == 0 && launch.tied) {
        keeperEnd.reset();
        keeperOutcomeEnd.reset();
        error = keeperOutcome(outcome);
        if (error != 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (error == 0 && launch.tied) {
        keeperOutcome_ = std::move(outcome);
        tied_ = true;
    }
    if (error != 0) {
        keeperWake_.reset();
        std::string what = "cannot start " + launch.executable.string();
        if (launch.folder) what += " in " + launch.folder->string();
        throwErrno(error, what);
    }

    pidfd_.reset(::pidfd_open(pid_, 0));
    if (!pidfd_) {
        const int openError = errno;
        // Our own unreaped child: its PID cannot have been reused yet.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        throwErrno(openError, "cannot watch " + launch.executable.string());
    }
}

bool Process::cleared() {
    if (!cleared_ && keeperOutcome_ && !running()) {
        // The keeper has ended, so its report is complete: one byte when it ended by itself.
        char byte = 0;
        cleared_ = ::read(keeperOutcome_.get(), &byte, 1) == 1;
        keeperOutcome_.reset();
    }
    return cleared_;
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
    keeperWake_.reset();
}

}  // namespace brivel
