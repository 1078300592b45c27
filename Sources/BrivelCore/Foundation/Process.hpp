#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"

namespace brivel {

// One outside program, started with posix_spawn in a process group of its own. No shell is
// involved: the arguments reach the program exactly as given.
//
//     Process::Launch launch("/usr/bin/git", {"-C", folder, "status"});
//     launch.environment = environment;
//     launch.output = Process::Output::capture(1'000'000);
//     Process process(std::move(launch));
//     auto result = process.wait(Process::Clock::now() + 10s, 100ms, cancellation);
//
// Starting the first process sets SIGPIPE to be ignored in this whole process, so that a
// program that stops reading shows as EPIPE on our side instead of ending us; every child gets
// SIGPIPE back at its default.
//
// While the program runs, `running()` and `wait` move the bytes of the pipes (standard input
// given as bytes, captured output); a caller watching with `running()` calls it at a steady
// pace so that a program writing much output is not held up for long. One thread at a time uses
// a Process.
class Process {
public:
    // Monotonic; it does not advance while the computer sleeps, so sleep does not count
    // against a deadline.
    using Clock = std::chrono::steady_clock;
    using Environment = std::map<std::string, std::string>;

    // Where the program's standard input comes from.
    class Input {
    public:
        static Input null();                            // the null device
        static Input bytes(std::string bytes);          // fed through a pipe, then closed
        static Input file(std::filesystem::path file);  // opened for reading by this process
        static Input descriptor(int descriptor);        // a descriptor the caller keeps open

    private:
        friend class Process;
        enum class Kind { null, bytes, file, descriptor };
        Kind kind_ = Kind::null;
        std::string bytes_;
        std::filesystem::path file_;
        int descriptor_ = -1;
    };

    // Where the program's standard output or standard error goes.
    class Output {
    public:
        static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

        static Output null();  // the null device
        // Read through a pipe; the first `cap` bytes are kept, the rest is read and dropped so
        // that the program never waits on a full pipe.
        static Output capture(std::size_t cap = unlimited);
        // A descriptor the caller keeps open, e.g. a log file whose offset tells how much the
        // program has written, or a terminal.
        static Output descriptor(int descriptor);

    private:
        friend class Process;
        enum class Kind { null, capture, descriptor };
        Kind kind_ = Kind::null;
        std::size_t cap_ = unlimited;
        int descriptor_ = -1;
    };

    // A pseudo-terminal pair: this process keeps the master; the slave becomes a program's
    // terminal (Launch::terminal). Both descriptors are closed on exec.
    struct Terminal {
        FileDescriptor master;
        FileDescriptor slave;

        // A new pair whose window is `rows` by `columns` characters (pixel sizes 0). Fails with
        // std::system_error.
        static Terminal open(unsigned short rows, unsigned short columns);
    };

    struct Launch {
        explicit Launch(std::filesystem::path executable, std::vector<std::string> arguments = {})
            : executable(std::move(executable)), arguments(std::move(arguments)) {}

        std::filesystem::path executable;    // an absolute path; PATH is not searched
        std::vector<std::string> arguments;  // after the program's own name
        // The program's whole environment; without one it inherits this process's.
        std::optional<Environment> environment;
        std::optional<std::filesystem::path> folder;  // working folder; else this process's
        Input input = Input::null();
        Output output = Output::null();
        Output error = Output::null();
        // The slave descriptor of a pseudo-terminal (the caller keeps it open until the launch):
        // the program gets it as standard input, output and error and as its controlling
        // terminal, in a session of its own whose number is the program's PID, so the process
        // group is still the program's own. `input`, `output` and `error` are then not used.
        std::optional<int> terminal;
        // Descriptors the program inherits as 3, 4, … in this order (the caller keeps them open
        // until the launch), for instance a lock that is to stay held while anything of the
        // program's tree holds it.
        std::vector<int> inherited;
        // Nothing of the program's tree outlives its run: the program is started by the keeper
        // program (brivel-keeper, found beside this program or one folder up), which is its parent
        // and a child subreaper and holds the inherited descriptors too. The keeper ends with the
        // program's own exit status once the program has ended and nothing it left is alive, and
        // kills all of it at once should this process die first (and the program dies with the
        // keeper). The run's processes are known only by what the run made: descent from the
        // keeper, the run's control group where one can be made, and a lock of the program's own
        // open file of `mark` on the tool's byte (Leftovers::toolByte), which its children
        // inherit; a process that merely opens the mark file is none of them. The program gets
        // the mark after the other inherited descriptors (a pipe in its place when no `mark` is
        // given). `pid()` is then the keeper's; TERM to it ends the run.
        bool tied = false;
        std::optional<int> mark;
    };

    struct Result {
        bool signalled = false;  // ended by a signal
        int status = 0;          // the exit status, or the number of the signal that ended it
        std::string output;      // captured standard output (at most its cap)
        std::string error;       // captured standard error (at most its cap)
        bool outputCapped = false;  // the program wrote more standard output than the cap kept
        bool errorCapped = false;
        bool timedOut = false;  // the deadline came first and the process tree was stopped

        bool succeeded() const { return !signalled && status == 0; }
    };

    // Starts the program. A program that cannot start (missing, not executable, a working
    // folder or input file that cannot be opened) throws std::system_error with the errno;
    // a relative executable path or a NUL byte in an argument or the environment throws
    // std::invalid_argument.
    explicit Process(Launch launch);
    // A program still running is stopped with its whole tree; the child is always reaped.
    ~Process();

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Whether `wait` (or the destructor) has reaped the program.
    bool waited() const { return reaped_; }
    // For a tied launch whose keeper has ended: whether it ended by itself, having seen to it that
    // nothing of the program's tree is left (a keeper that was killed has not).
    bool cleared();
    // Whether the program was started by a keeper (Launch::tied).
    bool tied() const { return tied_; }

    // Whether the program has not ended yet. Moves whatever the pipes have ready first.
    bool running();

    // Waits until the program has ended and its captured output is read to its end, checking
    // `cancellation` and the deadline every `interval` (and whenever output arrives). At the
    // deadline the whole tree is stopped (ProcessTree::stop) and the result says `timedOut`; on
    // cancellation the tree is stopped and CancellationError thrown. Call it once.
    Result wait(std::optional<Clock::time_point> deadline = std::nullopt,
                Clock::duration interval = std::chrono::milliseconds(5),
                const Cancellation& cancellation = {});

    // Sends `number` to the program itself. It never reaches another process: the program is
    // addressed through a pidfd and stays unreaped until `wait` or the destructor.
    void signal(int number);
    // Sends `number` to every member of the program's process group, and to the program itself
    // should it have left the group. The group's number is the program's own PID, which cannot
    // be reused while the program is unreaped.
    void signalGroup(int number);

    // This process's environment as it is now.
    static Environment currentEnvironment();

    // Runs a helper command to its end: this process's environment, standard input and error on
    // the null device, standard output read whole without a cap, no deadline, polling every 5 ms.
    static Result run(const std::filesystem::path& executable, std::vector<std::string> arguments,
                      const Cancellation& cancellation = {});

private:
    struct Stream {
        FileDescriptor pipe;  // this process's end; closed at end of file
        std::size_t cap = Output::unlimited;
        std::string bytes;
        bool capped = false;
    };

    void pump(int timeoutMilliseconds);
    bool read(Stream& stream);  // whether bytes arrived
    void writeInput();
    void finish(Result& result);

    pid_t pid_ = -1;
    FileDescriptor pidfd_;
    bool exited_ = false;  // the program has ended (it may still await reaping)
    bool reaped_ = false;
    FileDescriptor input_;  // the write end of the input pipe while bytes remain
    std::string pendingInput_;
    std::size_t inputWritten_ = 0;
    Stream output_;
    Stream error_;
    FileDescriptor keeperWake_;     // the write end of the keeper's pipe: its end of file wakes it
    FileDescriptor keeperOutcome_;  // the read end of the keeper's report
    bool cleared_ = false;
    bool tied_ = false;
};

}  // namespace brivel
