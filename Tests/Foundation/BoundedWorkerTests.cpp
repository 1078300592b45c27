#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <new>
#include <thread>
#include <vector>

#include "BrivelCore/Foundation/BoundedWorker.hpp"
#include "BrivelCore/Foundation/PipeReading.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

using namespace std::chrono_literals;
using BoundedWorker::End;

TEST(BoundedWorker, EndsTheWorkAtEachBound) {
    const struct {
        const char* name;
        BoundedWorker::Limits limits;
        std::function<int(const BoundedWorker::Answer&)> work;
        End end;
        int status;
        std::string answer;
    } cases[] = {
        {"an answer in pieces", {}, [](const auto& answer) { answer("one "); answer("two"); return 0; }, End::done, 0,
         "one two"},
        {"a status of its own", {}, [](const auto& answer) { answer("why"); return 5; }, End::failed, 5, "why"},
        {"an exception", {}, [](const auto&) -> int { throw std::runtime_error("x"); }, End::failed, 1, ""},
        {"a wait for ever", {.time = 300ms}, [](const auto&) { for (;;) ::pause(); return 0; }, End::late, -1, ""},
        {"too long an answer", {.answerBytes = 4}, [](const auto& answer) { for (;;) answer("0123456789"); return 0; },
         End::tooLong, -1, "01234"},
        {"more memory than allowed", {.memory = std::size_t{256} << 20},
         [](const auto& answer) {
             std::vector<char> held(std::size_t{1} << 30);
             std::memset(held.data(), 1, held.size());
             answer("held");
             return 0;
         },
#if defined(__SANITIZE_ADDRESS__)
         // The sanitizer's operator new never throws: it ends the process with a report.
         End::failed, 1, ""},
#else
         End::memory, BoundedWorker::outOfMemoryStatus, ""},
#endif
        {"a crash", {}, [](const auto& answer) -> int { answer("before"); std::abort(); }, End::crashed, -1, "before"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const BoundedWorker::Result result = BoundedWorker::run("a test worker", each.limits, each.work);
        EXPECT_EQ(result.end, each.end);
        EXPECT_EQ(result.status, each.status);
        EXPECT_EQ(result.answer, each.answer);
    }
}

// A worker holds no descriptor of its parent: a pipe that another reader of this process waits
// on ends when this process closes its write end, however long the worker lives.
TEST(BoundedWorker, AWorkerHoldsNoDescriptorOfItsParent) {
    const TemporaryFolder folder("brivel-worker-");
    const std::string started = (folder.path() / "started").string();
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    const FileDescriptor signals(::open(started.c_str(), O_RDWR | O_CLOEXEC));  // never at its end
    Pipe other;
    std::stop_source stop;
    std::jthread stuck([&] {
        EXPECT_THROW(BoundedWorker::run(
                         "a stuck worker", {.time = std::chrono::minutes(10)},
                         [&](const auto&) {
                             const FileDescriptor signal(::open(started.c_str(), O_WRONLY));
                             if (!signal || ::write(signal.get(), "s", 1) != 1) return 1;
                             for (;;) ::pause();
                         },
                         stop.get_token()),
                     CancellationError);
    });
    char byte = 0;
    ASSERT_EQ(::read(signals.get(), &byte, 1), 1);  // the worker has started
    other.writing.reset();
    pollfd wait{other.reading.get(), POLLIN, 0};
    // At once when the worker holds no copy of the write end; a minute is only a guard.
    EXPECT_EQ(::poll(&wait, 1, 60'000), 1);
    EXPECT_EQ(::read(other.reading.get(), &byte, 1), 0);
    stop.request_stop();
}

// Ten workers stuck for good and ten plain ones started together: every plain one answers, none
// waiting for a stuck one that holds its pipe. (The works allocate nothing: a child forked while
// another thread held the sanitizer's allocator lock would wait for it for ever.)
TEST(BoundedWorker, WorkersBesideStuckOnesAnswer) {
    std::stop_source stop;
    std::latch start(20);
    std::vector<BoundedWorker::Result> plain(10);
    std::vector<std::jthread> stuck, answering;
    for (int i = 0; i < 10; ++i) {
        stuck.emplace_back([&] {
            start.arrive_and_wait();
            EXPECT_THROW(BoundedWorker::run("a stuck worker", {.time = std::chrono::minutes(10)},
                                            [](const auto&) -> int { for (;;) ::pause(); }, stop.get_token()),
                         CancellationError);
        });
        answering.emplace_back([&, i] {
            start.arrive_and_wait();
            plain[i] = BoundedWorker::run("a plain worker", {.time = std::chrono::minutes(1)}, [](const auto& answer) {
                answer("ok");
                return 0;
            });
        });
    }
    answering.clear();  // joined
    stop.request_stop();
    for (const BoundedWorker::Result& result : plain) {
        EXPECT_EQ(result.end, End::done);
        EXPECT_EQ(result.answer, "ok");
    }
}

TEST(BoundedWorker, StopsOnCancellation) {
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(BoundedWorker::run("a test worker", {}, [](const auto&) { return 0; }, cancelled.get_token()),
                 CancellationError);
}

}  // namespace
}  // namespace brivel
