/*
 * Starts real programs, mostly short `/bin/sh` scripts, and checks their status, output, input and
 * surroundings, and that stopping one also ends what it started. A `Launch` is filled in first and
 * then moved into a `Process`, whose constructor starts the program; `wait` or `ProcessTree` ends
 * the story. Scripts print the pids of their background jobs, which `pids` reads and `ended` looks
 * up in `/proc`. The last tests run programs on a pseudo-terminal.
 */
#include "BrivelCore/Foundation/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <csignal>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a script with both streams captured. The deadline of 20 seconds turns a hanging script into
// a result with `timedOut` set instead of a stuck test run.
Process::Result shell(const std::string& script, Process::Input input = Process::Input::null()) {
    Process::Launch launch("/bin/sh", {"-c", script});
    launch.input = std::move(input);
    launch.output = Process::Output::capture();
    launch.error = Process::Output::capture();
    Process process(std::move(launch));
    return process.wait(Process::Clock::now() + 20s);
}

// Reads numbers separated by white space and stops at the first word that is none; empty text
// gives an empty list.
std::vector<pid_t> pids(const std::string& text) {
    std::vector<pid_t> result;
    std::istringstream lines(text);
    for (pid_t pid; lines >> pid;) result.push_back(pid);
    return result;
}

// Ended: no longer in /proc, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
    std::string stat;
    try {
        stat = Files::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const fs::filesystem_error&) {
        return true;
    }
    // The line looks like `123 (sh) Z 1 ...`, and the name in parentheses may itself hold spaces
    // or a `)`. Searching from the end finds the parenthesis that closes the name, and the state
    // letter follows after one space.
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") Z") == 0;
}

TEST(ProcessTest, ReportsExitStatusOrSignal) {
    struct Case {
        std::string script;
        bool signalled;
        int status;
    };
    // `status` holds the exit code or the signal number, and `signalled` tells which. `$$` is the
    // shell's own pid, so the last two scripts end the program itself by a signal.
    for (const Case& c : {Case{"exit 0", false, 0}, Case{"exit 3", false, 3}, Case{"kill -KILL $$", true, SIGKILL},
                          Case{"kill -TERM $$", true, SIGTERM}}) {
        const Process::Result result = shell(c.script);
        EXPECT_EQ(result.signalled, c.signalled) << c.script;
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.succeeded(), c.status == 0) << c.script;
        EXPECT_FALSE(result.timedOut) << c.script;
    }
}

TEST(ProcessTest, CapturesOutputAndErrorApart) {
    const Process::Result result = shell("printf 'out\\n'; printf 'err' >&2; printf 'more'");
    EXPECT_EQ(result.output, "out\nmore");
    EXPECT_EQ(result.error, "err");
    EXPECT_FALSE(result.outputCapped);
    EXPECT_FALSE(result.errorCapped);
}

TEST(ProcessTest, CapsCapturedBytesAndDrainsTheRest) {
    struct Case {
        // A stream counts as capped only when bytes were dropped: 1000 bytes written against a cap
        // of 1000 are complete.
        std::size_t written;
        std::size_t cap;
        bool capped;
    };
    // 4 MB is far more than a pipe holds: the program only finishes if the rest is drained.
    for (const Case& c : {Case{4'000'000, 1000, true}, Case{1000, 1000, false}, Case{0, 10, false}}) {
        const std::string count = std::to_string(c.written);
        // All of the output is written before the first byte of the error stream, so a reader that
        // stopped at the cap of the first would block `head` and the second would stay empty.
        Process::Launch launch("/bin/sh", {"-c", "head -c " + count + " /dev/zero; head -c " + count + " /dev/zero >&2"});
        launch.output = Process::Output::capture(c.cap);
        launch.error = Process::Output::capture(c.cap);
        Process process(std::move(launch));
        const Process::Result result = process.wait(Process::Clock::now() + 20s);
        EXPECT_TRUE(result.succeeded()) << c.written;
        EXPECT_FALSE(result.timedOut) << c.written;
        EXPECT_EQ(result.output, std::string(std::min(c.written, c.cap), '\0')) << c.written;
        EXPECT_EQ(result.error.size(), std::min(c.written, c.cap)) << c.written;
        EXPECT_EQ(result.outputCapped, c.capped) << c.written;
        EXPECT_EQ(result.errorCapped, c.capped) << c.written;
    }
}

TEST(ProcessTest, DeadlineStopsTheWholeTree) {
    // The first sleep is orphaned inside the process group, the second leaves the group but stays
    // below the shell, and `yes` fills its capped pipe while the shell loops.
    Process::Launch launch("/bin/sh", {"-c", "(sleep 30 & echo $!); setsid sleep 30 & echo $!; yes >&2 &\n"
                                             "while :; do sleep 1; done"});
    launch.output = Process::Output::capture();
    launch.error = Process::Output::capture(100);
    Process process(std::move(launch));
    // The child leads a process group of its own, so a signal to that group does not reach this
    // test.
    EXPECT_EQ(::getpgid(process.pid()), process.pid());

    const Process::Result result = process.wait(Process::Clock::now() + 1s, 10ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.signalled);
    // The shell sets no trap, so it falls to the first, polite signal.
    EXPECT_EQ(result.status, SIGTERM);
    // `yes` writes two bytes a line, so the cap of 100 keeps exactly 50 lines.
    std::string yes;
    while (yes.size() < 100) yes += "y\n";
    EXPECT_EQ(result.error, yes);
    EXPECT_TRUE(result.errorCapped);
    const std::vector<pid_t> grandchildren = pids(result.output);
    ASSERT_EQ(grandchildren.size(), 2u) << result.output;
    // These are not children of the test, so it cannot wait for them; a zombie left for someone
    // else to reap counts as ended too.
    for (const pid_t pid : grandchildren) EXPECT_TRUE(ended(pid)) << pid;
}

TEST(ProcessTest, KillsWhatIgnoresTheRequestToEnd) {
    // The ignored TERM is inherited by the background sleep too.
    Process::Launch launch("/bin/sh", {"-c", "trap '' TERM; sleep 30 & echo $!; wait"});
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    const Process::Result result = process.wait(Process::Clock::now() + 200ms, 10ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.signalled);
    // TERM had no effect on the shell, so the signal that ended it must be the later KILL.
    EXPECT_EQ(result.status, SIGKILL);
    const std::vector<pid_t> grandchildren = pids(result.output);
    ASSERT_EQ(grandchildren.size(), 1u) << result.output;
    EXPECT_TRUE(ended(grandchildren.front()));
}

TEST(ProcessTest, CancellationStopsTheTreeAndThrows) {
    Process::Launch launch("/bin/sh", {"-c", "sleep 30 & echo $!; wait"});
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    // Declared before the thread that uses it: `canceller` is then destroyed, and so joined,
    // first.
    std::stop_source source;
    std::jthread canceller([&source] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    // Without a deadline only the stop request can end this wait early; the script would otherwise
    // run for 30 seconds.
    EXPECT_THROW(process.wait(std::nullopt, 10ms, source.get_token()), CancellationError);
    EXPECT_TRUE(ended(process.pid()));
    EXPECT_FALSE(process.running());
}

TEST(ProcessTest, ListsDescendantsDeepestFirst) {
    // The inner shell has two commands, so it stays a shell with `sleep` below it.
    Process::Launch launch("/bin/sh", {"-c", "sh -c 'sleep 30; :' & wait"});
    Process process(std::move(launch));
    // The inner shell's child is a copy of the shell until it has started `sleep`.
    const auto command = [](pid_t pid) {
        try {
            return Files::readFile("/proc/" + std::to_string(pid) + "/comm");
        } catch (const fs::filesystem_error&) {
            // A process that vanished between the listing and this read gives an empty name, which
            // matches nothing, so the loop below tries again.
            return std::string();
        }
    };
    std::vector<pid_t> found;
    // Polls for up to 2000 times 5 ms, about 10 seconds. The size is checked before `found[0]` is
    // read, because early listings may be empty. The names end in a newline since `/proc` writes
    // one.
    for (int attempt = 0; attempt < 2000 && (found.size() < 2 || command(found[0]) != "sleep\n"); ++attempt) {
        std::this_thread::sleep_for(5ms);
        found = ProcessTree::descendants(process.pid());
    }
    ASSERT_EQ(found.size(), 2u);
    // Deepest first means that the sleep comes before the shell that started it.
    EXPECT_EQ(command(found[0]), "sleep\n");
    EXPECT_EQ(Files::readFile("/proc/" + std::to_string(found[1]) + "/comm"), "sh\n");

    ProcessTree::stop(process);
    EXPECT_FALSE(process.running());
    for (const pid_t pid : found) EXPECT_TRUE(ended(pid)) << pid;
}

TEST(ProcessTest, TreeStopKillsAGrandchildThatIgnoresTerm) {
    // The shell below the program starts a sleep that ignores TERM and waits for it.
    Process::Launch launch("/bin/sh", {"-c", "sh -c 'trap \"\" TERM; sleep 30 & echo $!; wait' & wait"});
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    std::vector<pid_t> tree;
    // The inner shell sets its trap before it starts the sleep, so once two descendants are seen,
    // both already ignore TERM. Stopping earlier could end them by TERM and miss the case under
    // test.
    for (int attempt = 0; attempt < 400 && tree.size() < 2; ++attempt) {
        std::this_thread::sleep_for(5ms);
        tree = ProcessTree::descendants(process.pid());
    }
    ASSERT_EQ(tree.size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    ProcessTree::stop(process);
    // TERM first, KILL only after the twenty pauses.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(process.running());
    for (const pid_t pid : tree) EXPECT_TRUE(ended(pid)) << pid;
    EXPECT_TRUE(ProcessTree::descendants(process.pid()).empty());
}

TEST(ProcessTest, TreeStopLeavesWhatAnEndedProgramStarted) {
    // The program ends at once; the sleep it started lives on and is not signalled.
    Process::Launch launch("/bin/sh", {"-c", "sleep 30 >/dev/null & echo $!"});
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    const Process::Result result = process.wait(Process::Clock::now() + 10s);
    const std::vector<pid_t> orphan = pids(result.output);
    ASSERT_EQ(orphan.size(), 1u);
    ProcessTree::stop(process);
    // The sleep must still be there; it is then killed by hand so that it does not outlive the
    // test.
    EXPECT_FALSE(ended(orphan.front()));
    ::kill(orphan.front(), SIGKILL);
}

TEST(ProcessTest, StopAllEndsWhatAnEndedProgramLeftBehind) {
    // The program ends at once and leaves a subshell of its group, which has a child in a session
    // of its own: the one is found through the group, the other below it.
    const TemporaryFolder folder("brivel-test-");
    const fs::path pidFile = folder.path() / "pids";
    // Both shells append with `>>`, so neither overwrites the other's pid, whichever comes first.
    // The outer one records the subshell, the subshell records the sleep that `setsid` moved to a
    // new session.
    Process::Launch launch("/bin/sh", {"-c", "(setsid sleep 30 & echo $! >> '" + pidFile.string() +
                                                 "'; sleep 30) >/dev/null & echo $! >> '" + pidFile.string() + "'"});
    Process process(std::move(launch));
    std::vector<pid_t> left;
    // Waits for two things, as they may come in either order: the program's own end and both pids
    // in the file.
    for (int attempt = 0; attempt < 2000 && (process.running() || left.size() < 2); ++attempt) {
        std::this_thread::sleep_for(5ms);
        left = fs::exists(pidFile) ? pids(Files::readFile(pidFile)) : std::vector<pid_t>{};
    }
    ASSERT_FALSE(process.running());
    ASSERT_EQ(left.size(), 2u);
    ProcessTree::stopAll(process);
    for (const pid_t pid : left) EXPECT_TRUE(ended(pid)) << pid;
    // Stopping the leftovers does not change the program's own result, which was a normal exit.
    EXPECT_TRUE(process.wait().succeeded());
}

// A tied program does not run on unstopped when its keeper is killed (with the process that
// started it, say): it dies with the keeper.
TEST(ProcessTest, ATiedProgramDiesWithItsKeeper) {
    const TemporaryFolder folder("brivel-test-");
    const fs::path pidFile = folder.path() / "pid";
    // The pid is written under another name and then renamed, so the loop below never finds the
    // file empty. `exec` keeps the pid, which makes the recorded number that of the sleep.
    Process::Launch launch("/bin/sh", {"-c", "echo $$ > '" + pidFile.string() + ".part'; mv '" + pidFile.string() +
                                                 ".part' '" + pidFile.string() + "'; exec sleep 60"});
    // The handle now stands for the keeper, so the program's pid has to come from the script.
    launch.tied = true;
    Process process(std::move(launch));
    for (int attempt = 0; attempt < 2000 && !fs::exists(pidFile); ++attempt) std::this_thread::sleep_for(5ms);
    const std::vector<pid_t> tool = pids(Files::readFile(pidFile));
    ASSERT_EQ(tool.size(), 1u);
    // A pid can be given to a new process once the old one is gone; this descriptor stays with the
    // one it was opened for and becomes readable when that process ends. Opened before the signal,
    // while the program is surely alive.
    const FileDescriptor watched(::pidfd_open(tool.front(), 0));
    ASSERT_TRUE(watched);
    process.signal(SIGKILL);  // the keeper's
    pollfd ending{watched.get(), POLLIN, 0};
    // Waits up to 20 seconds. The local name hides the helper `ended` for the rest of this test.
    const bool ended = ::poll(&ending, 1, 20'000) == 1;
    EXPECT_TRUE(ended) << "the program outlived its keeper";
    // After a failure the sleep is killed here, so it does not run on for its full minute.
    if (!ended) ::pidfd_send_signal(watched.get(), SIGKILL, nullptr, 0);
    process.wait();
}

TEST(ProcessTest, GivesTheChildExactlyItsEnvironment) {
    Process::Launch launch("/usr/bin/env");
    launch.environment = Process::Environment{{"ONLY", "one value = 1"}, {"LANG", "C.UTF-8"}};
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    // Comparing the whole output shows that nothing was inherited. The variables come out sorted
    // by name, not in the order given, and the value keeps its own ` = `.
    EXPECT_EQ(process.wait().output, "LANG=C.UTF-8\nONLY=one value = 1\n");

    testing::ScopedEnvironment inherited{{"BRIVEL_PROCESS_TEST", "inherited"}};
    EXPECT_EQ(Process::currentEnvironment().at("BRIVEL_PROCESS_TEST"), "inherited");
    EXPECT_NE(Process::run("/usr/bin/env", {}).output.find("\nBRIVEL_PROCESS_TEST=inherited\n"), std::string::npos);
}

TEST(ProcessTest, RunsInItsWorkingFolder) {
    const TemporaryFolder folder("brivel-test-");
    // `-P` prints the path with symbolic links resolved, and the expected path is made canonical
    // to match.
    Process::Launch launch("/bin/pwd", {"-P"});
    launch.folder = folder.path();
    launch.output = Process::Output::capture();
    Process process(std::move(launch));
    EXPECT_EQ(process.wait().output, fs::canonical(folder.path()).string() + "\n");
}

TEST(ProcessTest, DeliversStandardInput) {
    // More than a pipe holds in both directions: input and output must move together.
    std::string large;
    for (int line = 0; large.size() < 1'000'000; ++line) large += "line " + std::to_string(line) + "\n";
    EXPECT_EQ(shell("cat", Process::Input::bytes(large)).output, large);
    // Empty input and the default null input both give `cat` an immediate end of file, not a wait.
    EXPECT_EQ(shell("cat", Process::Input::bytes("")).output, "");
    EXPECT_EQ(shell("cat").output, "");

    const TemporaryFolder folder("brivel-test-");
    const fs::path file = folder.path() / "input";
    Files::writeFileAtomically(file, "from a file\n");
    EXPECT_EQ(shell("cat", Process::Input::file(file)).output, "from a file\n");
    // An input file that cannot be opened fails on launch, before there is a result.
    EXPECT_THROW(shell("cat", Process::Input::file(folder.path() / "missing")), fs::filesystem_error);

    // A program that reads nothing is no error for the writer.
    EXPECT_TRUE(shell("exit 0", Process::Input::bytes(large)).succeeded());
}

TEST(ProcessTest, WritesToADescriptorTheCallerKeeps) {
    const TemporaryFolder folder("brivel-test-");
    const FileDescriptor events(::open((folder.path() / "events").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(events);
    Process::Launch launch("/bin/sh", {"-c", "printf 'abc'; printf 'de' >&2"});
    // Both streams share one open file and one offset, so `de` lands after `abc` and does not
    // overwrite it: 3 + 2 = 5 bytes.
    launch.output = Process::Output::descriptor(events.get());
    launch.error = Process::Output::descriptor(events.get());
    Process process(std::move(launch));
    EXPECT_TRUE(process.wait().succeeded());
    EXPECT_EQ(::lseek(events.get(), 0, SEEK_CUR), 5);  // the shared offset counts what was written
    EXPECT_EQ(Files::readFile(folder.path() / "events"), "abcde");
}

TEST(ProcessTest, KeepsThisProcessesStateFromTheChild) {
    // A descriptor left open without close-on-exec here does not reach the program.
    const FileDescriptor leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked);
    // `/proc/self` is resolved by the process that looks, so the shell checks its own descriptors
    // under the number used here.
    const std::string descriptor = "/proc/self/fd/" + std::to_string(leaked.get());
    EXPECT_EQ(shell("test -e " + descriptor + " && echo open || echo closed").output, "closed\n");

    // SIGPIPE is ignored here but back at its default in the child: `yes` ends quietly by the
    // signal instead of reporting a write error.
    const Process::Result pipeline = shell("yes | head -c 1");
    EXPECT_EQ(pipeline.output, "y");
    EXPECT_EQ(pipeline.error, "");
}

TEST(ProcessTest, RefusesWhatCannotStart) {
    const TemporaryFolder folder("brivel-test-");
    try {
        // A failed start is thrown by the constructor in this process, with the system's error
        // code and the program's path, rather than showing up later as an exit status.
        Process process(Process::Launch("/no/such/program"));
        FAIL() << "started a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("/no/such/program"), std::string::npos);
    }
    EXPECT_THROW(Process(Process::Launch(folder.path())), std::system_error);  // a folder

    Process::Launch elsewhere("/bin/pwd");
    elsewhere.folder = folder.path() / "missing";
    // The program itself exists; the missing working folder alone is enough to refuse the start.
    EXPECT_THROW(Process{std::move(elsewhere)}, std::system_error);

    // A bare name is refused and not looked up in `PATH`.
    EXPECT_THROW(Process(Process::Launch("sh")), std::invalid_argument);
    // The length 3 keeps the byte after the NUL. A program receives its arguments as C strings, so
    // it would see only `a`; the argument is refused instead of being cut.
    EXPECT_THROW(Process(Process::Launch("/bin/echo", {std::string("a\0b", 3)})), std::invalid_argument);
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

// What the program writes to the terminal until it closes it, typed input echoed included.
std::string readTerminal(Process& process, int master, const std::string& typed = "") {
    if (!typed.empty()) {
        EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    std::string text;
    const auto deadline = Process::Clock::now() + 10s;
    while (Process::Clock::now() < deadline) {
        pollfd watched{master, POLLIN, 0};
        // Wakes at least every 50 ms. The program's end is checked only when nothing is waiting to
        // be read, so its last output is collected first.
        if (::poll(&watched, 1, 50) <= 0) {
            if (!process.running()) break;
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0) break;  // EIO once the last holder of the slave has gone
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

TEST(ProcessTerminalTest, TheSlaveIsTheProgramsControllingTerminal) {
    Process::Terminal terminal = Process::Terminal::open(42, 112);
    // Each check prints its word only if it holds. The session id equals the shell's pid only for
    // a session leader, and `/dev/tty` opens only with a controlling terminal. `stty size` prints
    // rows before columns.
    Process::Launch launch("/bin/sh", {"-c", "read line; echo \"got $line\"; stty size; "
                                             "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo streams; "
                                             "[ \"$(ps -o sid= -p $$)\" -eq $$ ] && echo leader; "
                                             "echo > /dev/tty && echo controlling"});
    launch.terminal = terminal.slave.get();
    launch.output = Process::Output::capture();  // not used with a terminal
    Process process(std::move(launch));
    // This process must give up its own copy of the slave, or the master would not report the end
    // after the program has gone.
    terminal.slave.reset();
    // The terminal turns the typed carriage return into the newline that `read` waits for, and
    // turns each newline written into `\r\n`, which the expected texts include.
    const std::string text = readTerminal(process, terminal.master.get(), "hello\r");
    EXPECT_NE(text.find("got hello\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("42 112\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("streams\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("leader\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("controlling\r\n"), std::string::npos) << text;
    const Process::Result result = process.wait(Process::Clock::now() + 5s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.output.empty());
}

TEST(ProcessTerminalTest, TheTreeStopEndsATerminalSession) {
    Process::Terminal terminal = Process::Terminal::open(24, 80);
    Process::Launch launch("/bin/sh", {"-c", "sleep 300 & sleep 300"});
    launch.terminal = terminal.slave.get();
    std::optional<Process> process(std::in_place, std::move(launch));
    terminal.slave.reset();
    // Gives the shell time to start both sleeps before they are listed.
    std::this_thread::sleep_for(100ms);
    // Listed before the stop, because once the shell is gone its pid no longer leads to them.
    const std::vector<pid_t> below = ProcessTree::descendants(process->pid());
    EXPECT_EQ(below.size(), 2u);
    const Process::Result result = process->wait(Process::Clock::now() + 200ms);
    EXPECT_TRUE(result.timedOut);
    for (const pid_t pid : below) EXPECT_TRUE(ended(pid)) << pid;
}

TEST(ProcessTerminalTest, RefusesWhatIsNoTerminal) {
    Process::Launch launch("/bin/true");
    // `/dev/null` opens without trouble but is no terminal, so the refusal has to come from
    // starting the program on it.
    const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    launch.terminal = file.get();
    EXPECT_THROW(Process process(std::move(launch)), std::system_error);
}

}  // namespace
}  // namespace brivel
