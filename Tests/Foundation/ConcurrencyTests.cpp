/*
 * Checks that concurrentlyForEach calls its body exactly once per index, and that a failure in the
 * body reaches the caller only after the other calls have run.
 */
#include "BrivelCore/Foundation/Concurrency.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace brivel {
namespace {

TEST(ConcurrencyTest, CallsTheBodyOnceForEveryIndex) {
    for (const std::size_t count : {0u, 1u, 3u, 1000u}) {
        // Atomic, since calls may run at the same time.
        std::vector<std::atomic<int>> calls(count);
        concurrentlyForEach(count, [&](std::size_t index) { ++calls[index]; });
        for (std::size_t index = 0; index < count; ++index) EXPECT_EQ(calls[index], 1) << index << " of " << count;
    }
}

TEST(ConcurrencyTest, PassesAFailureOnAfterEveryCallEnded) {
    std::atomic<int> done{0};
    EXPECT_THROW(concurrentlyForEach(100,
                                     [&](std::size_t index) {
                                         ++done;
                                         // Ten calls throw (3, 13, up to 93), each after counting
                                         // itself, so done still reaches 100.
                                         if (index % 10 == 3) throw std::runtime_error("failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(done, 100);
}

}  // namespace
}  // namespace brivel
