// Time of a day's routine history for 20 routines, and of the full reply of the oldest run, in a
// team log of 10,000 and of 100,000 events spread over a year: user messages, routine starts
// (most marked, some only matched by their member and text), manual work orders and reports,
// with a run record for every dispatched run. Every call is timed after the caches are flushed,
// so the small log is not measured from cache against a large one read from memory. Last line:
// the time for 100,000 events over the time for 10,000 (the goal is at most 12, so both stay
// linear in the log).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Caches.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;

constexpr std::size_t smallCount = 10'000;
constexpr std::size_t largeCount = 100'000;
constexpr std::size_t routineCount = 20;
constexpr double start = 757'000'000;  // 2024-12-28 in seconds since 2001
constexpr const char* project = "/p/app";

struct Team {
    Workspace workspace{true};
    Business business;
    std::vector<Routine> routines;
    UUID oldest;  // the run of the oldest report
    std::string day;  // the day asked for, in the middle of the year
};

Team team(std::size_t count) {
    bench::Random random;
    Team made;
    std::vector<Role> members;
    for (int i = 0; i < 8; ++i) {
        Role role{"M" + std::to_string(i), "研发-成员" + std::to_string(i), "负责开发", {}, i, std::nullopt};
        RoleState state;
        state.position = i;
        state.directory = project;
        made.workspace.roles.emplace(role, state);
        members.push_back(role);
    }
    for (std::size_t i = 0; i < routineCount; ++i) {
        Routine routine;
        routine.title = "早报" + std::to_string(i);
        routine.task = "整理昨天的行业新闻，第 " + std::to_string(i) + " 组来源";
        routine.member = members[i % members.size()].rawValue;
        routine.folder = "/r";
        made.routines.push_back(routine);
    }
    made.business.routines = made.routines;
    const Calendar calendar = Calendar::current();
    made.day = Routine::dayKey(Date{start + 180 * 86400.0}, calendar);

    const std::string filler(200, 'x');
    bool first = true;
    for (std::size_t i = 0; made.workspace.events.size() < count; ++i) {
        const Date when{start + 365 * 86400.0 * double(made.workspace.events.size()) / double(count)};
        const Routine& routine = made.routines[random.below(routineCount)];
        const Role& member = members[random.below(members.size())];
        const bool routineRun = random.below(3) != 0;
        const UUID run;

        GroupEvent message;
        message.kind = GroupEvent::Kind::user("请看一下 " + std::to_string(i) + filler);
        message.sentAt = when;
        if (!routineRun) made.workspace.events.push_back(std::move(message));

        Assignment order = routineRun ? Assignment(member, "每日任务「" + routine.title + "」\n" + routine.task)
                                      : Assignment(member, "请看一下 " + std::to_string(i));
        if (routineRun) {
            order.role = *std::find_if(members.begin(), members.end(),
                                       [&](const Role& role) { return role.rawValue == routine.member; });
            order.readOnly = true;
        }
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({order});
        dispatch.runs = std::vector<UUID>{run};
        if (routineRun) {
            dispatch.automatic = true;
            if (random.below(4) != 0) dispatch.routineOccurrence = RoutineOccurrence{routine.id, Routine::dayKey(when, calendar)};
        }
        made.workspace.events.push_back(std::move(dispatch));

        made.workspace.runs.push_back(RunRecord{run, order.role.rawValue, order.role.title, Engine::codex, project,
                                                std::nullopt, when, when.adding(120), RunRecord::Outcome::completed,
                                                order.instruction, std::nullopt});
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(order.role, "完成：" + filler);
        report.run = run;
        made.workspace.events.push_back(std::move(report));
        if (first) made.oldest = run;
        first = false;
    }
    return made;
}

void history(benchmark::State& state) {
    const Team made = team(static_cast<std::size_t>(state.range(0)));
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
    const Team made = team(static_cast<std::size_t>(state.range(0)));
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
    const Team made = team(static_cast<std::size_t>(state.range(0)));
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
    const Calendar::Override calendar(Calendar(TimeZone::utc()));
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
