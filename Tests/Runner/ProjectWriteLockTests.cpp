#include "BrivelCore/Runner/ProjectWriteLock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string busy = "项目正在被另一位成员写入，请稍后再试。";

std::string refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

TEST(ProjectWriteLockTest, LockFileUnderApplicationSupport) {
    const TemporaryFolder data("brivel-lock-test-");
    testing::ScopedEnvironment environment{{"XDG_DATA_HOME", data.path().string()}};
    // SHA-256 of the path's bytes as given.
    const fs::path expected = data.path() / "Brivel/Locks/project-" "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.lock";
    EXPECT_EQ(ProjectWriteLock::lockFile("abc"), expected);
    EXPECT_NE(ProjectWriteLock::lockFile("/p"), ProjectWriteLock::lockFile("/p/"));

    ProjectWriteLock lock = ProjectWriteLock::acquire("abc", 0ms);
    EXPECT_EQ(Files::mode(expected.parent_path()), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(expected), Files::privateFileMode);
    EXPECT_EQ(refusal([] { ProjectWriteLock::acquire("abc", 0ms); }), busy);
    // Another folder's lock is free.
    ProjectWriteLock other = ProjectWriteLock::acquire("abd", 0ms);
    lock.release();
    lock.release();
    ProjectWriteLock again = ProjectWriteLock::acquire("abc", 0ms);
    EXPECT_TRUE(fs::exists(expected));
}

TEST(ProjectWriteLockTest, SecondProcessWaitsThenIsRefused) {
    const TemporaryFolder root("brivel-lock-test-");
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: holds the lock until the test closes its pipe.
        ::close(ready[0]);
        ::close(done[1]);
        ::alarm(20);  // never outlives a failed test for long
        int status = 1;
        try {
            ProjectWriteLock held = ProjectWriteLock::acquire("/work/project", 0ms, root.path());
            char byte = 'x';
            if (::write(ready[1], &byte, 1) == 1 && ::read(done[0], &byte, 1) == 0) status = 0;
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(refusal([&] { ProjectWriteLock::acquire("/work/project", 500ms, root.path()); }), busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);

    // Released while the second one waits: taken within about one pause.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(300ms);
        ::close(done[1]);
    });
    ProjectWriteLock lock = ProjectWriteLock::acquire("/work/project", 5s, root.path());
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
}

TEST(ProjectWriteLockTest, CancellationEndsTheWait) {
    const TemporaryFolder root("brivel-lock-test-");
    ProjectWriteLock held = ProjectWriteLock::acquire("/p", 0ms, root.path());
    std::stop_source source;
    std::jthread canceller([&source] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ProjectWriteLock::acquire("/p", 10s, root.path(), source.get_token()), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(ProjectWriteLockTest, FallsBackToTheTemporaryFolderOnlyWithoutARoot) {
    const TemporaryFolder root("brivel-lock-test-");
    // A file where the lock folder belongs: a caller's own root has no second place.
    Files::writeFileAtomically(root.path() / "Brivel", "");
    EXPECT_THROW(ProjectWriteLock::acquire("/p", 0ms, root.path()), fs::filesystem_error);

    // Application Support without room for the folder: the lock lives in the temporary folder,
    // the same one for every caller there.
    const TemporaryFolder data("brivel-lock-test-");
    const TemporaryFolder temporary("brivel-lock-test-");
    Files::writeFileAtomically(data.path() / "Brivel", "");
    {
        testing::ScopedEnvironment environment{{"XDG_DATA_HOME", data.path().string()}, {"TMPDIR", temporary.path().string()}};
        const ProjectWriteLock lock = ProjectWriteLock::acquire("/p", 0ms);
        const fs::path file = ProjectWriteLock::lockFile("/p", temporary.path());
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(Files::mode(file.parent_path()), Files::privateFolderMode);
        EXPECT_EQ(Files::mode(file), Files::privateFileMode);
        EXPECT_EQ(refusal([] { ProjectWriteLock::acquire("/p", 0ms); }), busy);
    }
    // Neither place can be made: the temporary folder's error.
    testing::ScopedEnvironment environment{{"XDG_DATA_HOME", data.path().string()}, {"TMPDIR", root.path().string()}};
    try {
        ProjectWriteLock::acquire("/p", 0ms);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_TRUE(error.path1().string().starts_with(root.path().string())) << error.what();
    }

    // A lock file that cannot be opened.
    const TemporaryFolder other("brivel-lock-test-");
    const fs::path file = ProjectWriteLock::lockFile("/p", other.path());
    Files::createFolder(file);  // a folder in the file's place
    EXPECT_EQ(refusal([&] { ProjectWriteLock::acquire("/p", 0ms, other.path()); }), "无法建立项目写入锁。");
}

// A process of the run that shares the lock's open file (a helper the tool left) keeps the lock
// held after the run's own release: the lock is free only once that process has gone too.
TEST(ProjectWriteLockTest, ReleaseLeavesTheLockToTheRunsOtherHolders) {
    const TemporaryFolder root("brivel-lock-test-");
    ProjectWriteLock lock = ProjectWriteLock::acquire("/work/app", 0ms, root.path());
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Inherits the descriptor, as a run's processes do, and holds it until told.
        ::close(done[1]);
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(done[0], &byte, 1);
        ::_exit(0);
    }
    ::close(done[0]);
    lock.release();
    EXPECT_EQ(refusal([&] { ProjectWriteLock::acquire("/work/app", 0ms, root.path()); }), busy);
    ::close(done[1]);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(refusal([&] { ProjectWriteLock::acquire("/work/app", 0ms, root.path()); }), "");
}

}  // namespace
}  // namespace brivel
