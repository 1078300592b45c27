// Time of one save that adds one group event, for a team of 20 members whose log already holds
// 2,000 and 20,000 events. Last line: the ratio of the 20,000-event save to the 2,000-event save
// (a save costs what changed, so the goal is at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdio>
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

void saveAddingOneEvent(benchmark::State& state) {
    Team& stored = team(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        GroupEvent event;
        event.kind = GroupEvent::Kind::user("新的一条消息");
        stored.archive.projects.events.push_back(std::move(event));
        stored.database.save(stored.archive, {});
    }
}

// A save waits for the disk, whose delays on a busy machine come and go: many short repetitions,
// the two sizes taking turns in random order, and the median of each, so that both sizes meet the
// same conditions and two runs agree on the ratio.
BENCHMARK(saveAddingOneEvent)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->Repetitions(31)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving.data());  // a later flag on the command line still wins
    int count = static_cast<int>(arguments.size());
    Recorder recorder = Recorder::run(count, arguments.data());
    const double small = recorder.times["saveAddingOneEvent/2000"];
    const double large = recorder.times["saveAddingOneEvent/20000"];
    if (small <= 0 || large <= 0) return 1;
    std::printf("save adding one event: %.0f us with 2,000 events, %.0f us with 20,000 events\n", small, large);
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
