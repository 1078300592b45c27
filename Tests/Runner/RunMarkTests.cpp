// The marks that tell what a run whose owner and keeper died left behind.
#include "BrivelCore/Runner/RunMark.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Leftovers.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// Ended, or ended and awaiting a reaper that some init processes never are.
bool gone(pid_t pid) {
    std::string stat;
    try {
        stat = Files::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return true;
    }
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

pid_t readPid(int descriptor) {
    pid_t pid = -1;
    EXPECT_EQ(::read(descriptor, &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    return pid;
}

std::vector<fs::path> marks(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(folder / "Brivel" / "Runs")) found.push_back(item.path());
    return found;
}

// A run whose owner died with a tool's process still holding the mark: the next clearing stops
// that process and removes the mark, and leaves alone a process that only opened the file, and
// the mark of a run that lives.
TEST(RunMarkTest, ClearsWhatADeadRunLeftAndNothingElse) {
    const TemporaryFolder data("brivel-mark-test-");
    testing::ScopedEnvironment environment{{"XDG_DATA_HOME", data.path().string()}, {"TMPDIR", data.path().string()}};
    // Made first: a forked process would make the same names as this one from then on.
    const std::optional<RunMark> living = RunMark::make();
    ASSERT_TRUE(living);
    int news[2];
    ASSERT_EQ(::pipe(news), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        const std::optional<RunMark> mark = RunMark::make();
        if (!mark) ::_exit(1);
        if (::fork() == 0) {
            // A process of the run as its keeper starts one: an open file of its own in place of
            // the owner's, locked on the tool's byte.
            const int own = ::open(("/proc/self/fd/" + std::to_string(mark->descriptor())).c_str(), O_RDONLY);
            Leftovers::lockByte(own, Leftovers::toolByte, false);
            ::dup2(own, mark->descriptor());
            const pid_t self = ::getpid();
            [[maybe_unused]] const ssize_t written = ::write(news[1], &self, sizeof self);
            ::pause();
        }
        ::pause();
    }
    const pid_t tool = readPid(news[0]);
    ::kill(owner, SIGKILL);
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    std::vector<fs::path> dead;
    for (const fs::path& mark : marks(data.path())) {
        if (mark.filename() != living->file().filename()) dead.push_back(mark);
    }
    ASSERT_EQ(dead.size(), 1u);

    const pid_t bystander = ::fork();
    ASSERT_GE(bystander, 0);
    if (bystander == 0) {
        [[maybe_unused]] const int open = ::open(dead[0].c_str(), O_RDONLY);
        const pid_t self = ::getpid();
        [[maybe_unused]] const ssize_t written = ::write(news[1], &self, sizeof self);
        ::pause();
    }
    ASSERT_EQ(readPid(news[0]), bystander);
    RunMark::clearAbandoned();
    EXPECT_TRUE(gone(tool));
    EXPECT_FALSE(gone(bystander));
    EXPECT_FALSE(fs::exists(dead[0]));
    EXPECT_EQ(marks(data.path()).size(), 1u);  // the living run's
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
    if (!gone(tool)) ::kill(tool, SIGKILL);
}

}  // namespace
}  // namespace brivel
