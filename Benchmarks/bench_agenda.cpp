// Time of one day's agenda (20 routines, open decisions, todos, queued runs, on the day it is
// today) and of the report list, in a team log of 10,000 and of 100,000 events spread over a
// year (Support/RoutineLog.hpp). Every call is timed after the caches are flushed, so the small
// log is not measured from cache against a large one read from memory. Last line: the time for
// 100,000 events over the time for 10,000 (the goal is at most 12, so both stay linear in the log).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BrivelCore/Routines/DailyAgenda.hpp"
#include "BrivelCore/Routines/ReportEntry.hpp"
#include "Support/Caches.hpp"
#include "Support/Recorder.hpp"
#include "Support/RoutineLog.hpp"

namespace {

using namespace brivel;

constexpr std::size_t smallCount = 10'000;
constexpr std::size_t largeCount = 100'000;

void agenda(benchmark::State& state) {
    const bench::RoutineLog made = bench::routineLog(static_cast<std::size_t>(state.range(0)));
    const Calendar calendar = Calendar::current();
    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches();
        state.ResumeTiming();
        const DailyAgenda day(made.date, made.business, made.workspace, made.date, calendar);
        shown = day.count() + day.latestAttempts().size() + day.pendingDecisions().size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}

void reports(benchmark::State& state) {
    const bench::RoutineLog made = bench::routineLog(static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches(true);
        state.ResumeTiming();
        const auto entries = made.workspace.reportEntries(made.business);
        found = entries.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = double(found);
}

BENCHMARK(agenda)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(5);
BENCHMARK(reports)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // A fixed zone, so the day keys are the same on every machine.
    const Calendar::Override calendar{Calendar(TimeZone::utc())};
    const Recorder recorder = Recorder::run(argc, argv);
    const double small = recorder.total(std::to_string(smallCount));
    const double large = recorder.total(std::to_string(largeCount));
    if (small <= 0 || large <= 0) {
        for (const auto& [name, recorded] : recorder.times) std::printf("recorded %s\n", name.c_str());
        return 1;
    }
    const auto time = [&](const std::string& name) {
        const auto found = recorder.times.find(name);
        return found == recorder.times.end() ? 0.0 : found->second;
    };
    std::printf("DailyAgenda, medians of 5 repetitions: %.1f us for 10,000 events, %.1f us for 100,000\n",
                time("agenda/10000"), time("agenda/100000"));
    std::printf("reportEntries, medians of 5 repetitions: %.1f us for 10,000 events, %.1f us for 100,000\n",
                time("reports/10000"), time("reports/100000"));
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
