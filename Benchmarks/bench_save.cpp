// Time of one save that adds one group event, for a team of 20 members whose log already holds
// 2,000 and 20,000 events, as the median of thousands of saves to each. Last line: the ratio of
// the 20,000-event save to the 2,000-event save (a save costs what changed, so the goal is at
// most 1.5).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;

constexpr int memberCount = 20;
constexpr std::size_t smallLog = 2'000;
constexpr std::size_t largeLog = 20'000;

// One stored team with `events` events, and the archive last saved to it.
struct Team {
    TemporaryFolder folder{"brivel-bench-save-"};
    TeamDatabase database{folder.path() / "team.sqlite3"};
    Archive archive;

    explicit Team(std::size_t events) {
        archive.live = true;
        std::vector<Role> members;
        for (int i = 0; i < memberCount; ++i) {
            Role role{UUID().text(),
                      "成员" + std::to_string(i),
                      "负责第 " + std::to_string(i) + " 块业务",
                      {"关键词", "业务"},
                      i % 12,
                      std::nullopt};
            RoleState state;
            state.position = i;
            state.directory = "/work/project-" + std::to_string(i % 4);
            state.history = {"项目设置：" + *state.directory, "执行权限：只读"};
            archive.projects.roles.emplace(role, state);
            members.push_back(role);
        }
        // The usual rhythm of the chat: a message, its work order, the member's report.
        archive.projects.events.reserve(events + 100'000);
        for (std::size_t i = 0; archive.projects.events.size() < events; ++i) {
            const Role& role = members[i % members.size()];
            const UUID run;
            GroupEvent message;
            message.kind = GroupEvent::Kind::user("请" + role.title + "看一下第 " + std::to_string(i) + " 个问题");
            GroupEvent dispatch;
            dispatch.kind = GroupEvent::Kind::dispatch({Assignment(role, "看一下第 " + std::to_string(i) + " 个问题")});
            dispatch.runs = std::vector<UUID>{run};
            dispatch.direct = true;
            GroupEvent report;
            report.kind = GroupEvent::Kind::report(role, "第 " + std::to_string(i) + " 个问题已处理，改动见报告。");
            report.run = run;
            for (GroupEvent* event : {&message, &dispatch, &report}) {
                if (archive.projects.events.size() < events) archive.projects.events.push_back(std::move(*event));
            }
        }
        database.save(archive, {});
    }
};

Team& team(std::size_t events) {
    static std::map<std::size_t, std::unique_ptr<Team>> teams;
    auto& made = teams[events];
    if (!made) made = std::make_unique<Team>(events);
    return *made;
}

// The time of every save in microseconds, on the clock and on the processor, by the size of the
// log it started from.
std::map<std::size_t, std::vector<double>> saveTimes, processorTimes;

double processorMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void saveAddingOneEvent(Team& stored, std::size_t events) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::user("新的一条消息");
    stored.archive.projects.events.push_back(std::move(event));
    const double processorStart = processorMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    stored.database.save(stored.archive, {});
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    saveTimes[events].push_back(elapsed.count());
    processorTimes[events].push_back(processorMicroseconds() - processorStart);
}

// A save waits for the disk, whose delays on a busy machine come and go within a second. So the
// two sizes take turns save by save (each going first every other time) and meet the same
// conditions, and the ratio is that of the medians of many single saves.
void alternatingSaves(benchmark::State& state) {
    Team& small = team(smallLog);
    Team& large = team(largeLog);
    bool smallFirst = true;
    for (auto _ : state) {
        if (smallFirst) {
            saveAddingOneEvent(small, smallLog);
            saveAddingOneEvent(large, largeLog);
        } else {
            saveAddingOneEvent(large, largeLog);
            saveAddingOneEvent(small, smallLog);
        }
        smallFirst = !smallFirst;
    }
}

BENCHMARK(alternatingSaves)->Unit(benchmark::kMicrosecond)->MinTime(10.0);

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

int main(int argc, char** argv) {
    Recorder::run(argc, argv);
    const double small = median(saveTimes[smallLog]);
    const double large = median(saveTimes[largeLog]);
    if (small <= 0 || large <= 0) return 1;
    std::printf("save adding one event, median of %zu saves each: %.0f us with 2,000 events, "
                "%.0f us with 20,000 events\n",
                std::min(saveTimes[smallLog].size(), saveTimes[largeLog].size()), small, large);
    // Most of a save's time is the wait for the disk; its own work shows on the processor clock.
    std::printf("of which on the processor: %.0f us with 2,000 events, %.0f us with 20,000 events\n",
                median(processorTimes[smallLog]), median(processorTimes[largeLog]));
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
