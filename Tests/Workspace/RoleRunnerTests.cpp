/*
 * Checks the simulated runner's fixed reports, its waiting times and its answer to a stop request,
 * then the fallback for the parallel-work limit. Reports and delays are read directly, so only the
 * cancellation test starts a run.
 */
#include "BrivelCore/Workspace/RoleRunner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "BrivelCore/Workspace/ParallelWorkConfiguration.hpp"

namespace brivel {
namespace {

TEST(SimulatedRunnerTest, CannedReportsAndDelays) {
    const Role member{"W", "小王", "测试", {}, 0, std::nullopt};
    EXPECT_EQ(SimulatedRunner::report(Role::probe()), "样例回归结果：通过 24 项，剩余 3 项。");
    EXPECT_EQ(SimulatedRunner::report(Role::tutor()), "样例训练指标未发现异常波动。");
    EXPECT_EQ(SimulatedRunner::report(member), "已生成 小王 的样例任务回报。");
    EXPECT_EQ(SimulatedRunner::delay(Role::tutor()), std::chrono::seconds(2));
    EXPECT_EQ(SimulatedRunner::delay(Role::probe()), std::chrono::seconds(4));
    EXPECT_EQ(SimulatedRunner::delay(member), std::chrono::seconds(4));
}

TEST(SimulatedRunnerTest, CancellingTheWaitGivesNoReport) {
    const SimulatedRunner runner;
    const brivel::Run run{UUID(), Assignment(Role::probe(), "回归")};
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(runner.run(run, stopped.get_token()), CancellationError);

    // A stop that arrives during the wait ends it.
    std::stop_source later;
    // The thread joins when it leaves scope, so the stop source it captures has to be declared
    // first. The stop may land before or during the wait, and both must throw.
    std::jthread canceller([&] { later.request_stop(); });
    EXPECT_THROW(runner.run(run, later.get_token()), CancellationError);
}

TEST(ParallelWorkConfigurationTest, LimitsOutsideTheRangeFallBackToFour) {
    // 9 becomes 4, not 8: a value outside 1 to 8 is replaced, not clamped.
    const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
        {std::nullopt, 4}, {0, 4}, {1, 1}, {8, 8}, {9, 4}, {-3, 4},
    };
    for (const auto& [limit, expected] : cases) EXPECT_EQ(ParallelWorkConfiguration::normalized(limit), expected);
}

}  // namespace
}  // namespace brivel
