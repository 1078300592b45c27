// Time of packing a chat branch's history (BranchHistory::packed) of 1,000 and of 10,000 exchanges
// into its 49,150-byte budget. Last line: the 10,000-exchange time over the 1,000-exchange time;
// the packed part is bounded, so only the walks over the rows and the archive's copy grow: linear
// growth gives at most about 10; the goal is at most 12.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/BranchHistory.hpp"
#include "Support/Recorder.hpp"

namespace brivel {
namespace {

constexpr std::int64_t smallHistory = 1'000;
constexpr std::int64_t largeHistory = 10'000;

// A long conversation: mostly short questions with replies of a few hundred bytes to several
// kilobytes, a new conversation every 40 exchanges and a decision now and then.
std::vector<BranchHistory::Exchange> rows(std::int64_t count) {
    std::vector<BranchHistory::Exchange> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::string reply = "第 " + std::to_string(i) + " 轮：";
        const std::int64_t length = 200 + (i * 7919) % 6'000;
        while (static_cast<std::int64_t>(reply.size()) < length) reply += "已修复登录页面，并补上了测试 /src/app。";
        if (i % 23 == 0) reply += "\n结论：先发布测试版。";
        BranchHistory::Exchange row{"请看一下第 " + std::to_string(i) + " 个问题", std::move(reply), std::nullopt};
        if (i % 40 == 0) row.start = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<BranchHistory::Exchange>& history(std::int64_t count) {
    static std::map<std::int64_t, std::vector<BranchHistory::Exchange>> built;
    auto found = built.find(count);
    if (found == built.end()) found = built.emplace(count, rows(count)).first;
    return found->second;
}

void packing(benchmark::State& state) {
    const auto& all = history(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(BranchHistory::packed(all));
}

BENCHMARK(packing)
    ->Arg(smallHistory)
    ->Arg(largeHistory)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double small = recorder.total(std::to_string(brivel::smallHistory));
    const double large = recorder.total(std::to_string(brivel::largeHistory));
    if (small <= 0 || large <= 0) return 1;
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
