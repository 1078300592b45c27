// Time of a day's routine history for 20 routines, and of the full reply of the oldest run, in a
// team log of 10,000 and of 100,000 events spread over a year (Support/RoutineLog.hpp). Every
// call is timed after the caches are flushed, so the small log is not measured from cache
// against a large one read from memory. Last line: the time for 100,000 events over the time
// for 10,000 (the goal is at most 12, so both stay linear in the log).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Routines/DailyAgenda.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Caches.hpp"
#include "Support/Recorder.hpp"
#include "Support/RoutineLog.hpp"

namespace {

using namespace brivel;

constexpr std::size_t smallCount = 10'000;
constexpr std::size_t largeCount = 100'000;

void history(benchmark::State& state) {
    const bench::RoutineLog made = bench::routineLog(static_cast<std::size_t>(state.range(0)));
    std::size_t tasks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches();
        state.ResumeTiming();
        const auto found = made.workspace.routineHistory(made.routines, made.day, made.business);
        tasks = 0;
        for (const auto& [routine, list] : found) tasks += list.size();
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["tasks"] = double(tasks);
}

void reply(benchmark::State& state) {
    const bench::RoutineLog made = bench::routineLog(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches();
        state.ResumeTiming();
        auto text = made.workspace.taskReply(made.oldest);
        benchmark::DoNotOptimize(text);
    }
}

// The floor: one bare pass over the log reading one flag of every event, the least any reading
// of the log costs, printed beside the ratio.
void pass(benchmark::State& state) {
    const bench::RoutineLog made = bench::routineLog(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches();
        state.ResumeTiming();
        std::size_t automatic = 0;
        for (auto event = made.workspace.events.rbegin(); event != made.workspace.events.rend(); ++event) {
            automatic += event->automatic == true;
        }
        benchmark::DoNotOptimize(automatic);
    }
}

BENCHMARK(history)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMicrosecond)->Iterations(30)->Repetitions(5);
BENCHMARK(reply)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMicrosecond)->Iterations(30)->Repetitions(5);
BENCHMARK(pass)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMicrosecond)->Iterations(30)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // A fixed zone, so the day keys are the same on every machine.
    const Calendar::Override calendar{Calendar(TimeZone::utc())};
    const Recorder recorder = Recorder::run(argc, argv);
    const auto time = [&](const std::string& function, std::size_t count) {
        const auto found = recorder.times.find(function + "/" + std::to_string(count));
        return found == recorder.times.end() ? 0.0 : found->second;
    };
    const double small = time("history", smallCount) + time("reply", smallCount);
    const double large = time("history", largeCount) + time("reply", largeCount);
    if (small <= 0 || large <= 0) {
        for (const auto& [name, recorded] : recorder.times) std::printf("recorded %s\n", name.c_str());
        return 1;
    }
    if (time("pass", smallCount) > 0) {
        std::printf("a bare pass over the log: %.1f us for 10,000 events, %.1f us for 100,000 (%.1f times)\n",
                    time("pass", smallCount), time("pass", largeCount), time("pass", largeCount) / time("pass", smallCount));
    }
    std::printf("routineHistory + taskReply, medians of 5 repetitions: %.1f us for 10,000 events, %.1f us for 100,000\n",
                small, large);
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
