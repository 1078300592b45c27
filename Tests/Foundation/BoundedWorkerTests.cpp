#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "BrivelCore/Foundation/BoundedWorker.hpp"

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
         End::failed, -2, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const BoundedWorker::Result result = BoundedWorker::run("a test worker", each.limits, each.work);
        EXPECT_EQ(result.end, each.end);
        if (each.status != -2) {  // an allocator out of memory may end it either way
            EXPECT_EQ(result.status, each.status);
        }
        EXPECT_EQ(result.answer, each.answer);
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
