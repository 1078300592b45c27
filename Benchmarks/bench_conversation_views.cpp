// Time of the conversation views (a member's turns in one folder, the chat as that member and as
// the secretary see it) over a team's group-chat log of 2,000 and of 20,000 events. Last line: the
// 20,000-event time over the 2,000-event time, the views' times added up; linear growth gives
// about 10, a quadratic path about 100.
//
// The memory tool builds these views once per request, so the log is not waiting in the
// processor's caches. Before every call the caches are flushed (outside the timing): otherwise
// a 2,000-event log (a few megabytes) would be served from the cache and a 20,000-event one from
// memory, and the ratio would measure the cache size instead of how the work grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Caches.hpp"
#include "Support/Recorder.hpp"

namespace brivel {
namespace {

constexpr std::int64_t smallLog = 2000;
constexpr std::int64_t largeLog = 20000;
constexpr int memberCount = 8;
const char* const folders[] = {"/work/app", "/work/site", "/work/tools"};

Role member(int index) {
    return Role{"M" + std::to_string(index), "成员" + std::to_string(index), "开发", {}, index, std::nullopt};
}

// A log shaped like a busy team's chat: a user message, its dispatch to one to three members and
// their reports (with run records, routed, or as old-style report files), a secretary
// clarification now and then, and side-branch traffic.
Workspace team(std::int64_t eventCount) {
    Workspace workspace(true);
    for (int i = 0; i < memberCount; ++i) {
        RoleState state;
        state.directory = folders[i % 3];
        state.position = i;
        workspace.roles.emplace(member(i), state);
    }
    std::uint64_t step = 0;
    while (static_cast<std::int64_t>(workspace.events.size()) < eventCount) {
        ++step;
        GroupEvent message;
        message.kind = GroupEvent::Kind::user("第 " + std::to_string(step) + " 个需求：修复登录页面并补上测试");
        message.sentAt = Date{static_cast<double>(step)};
        if (step % 17 == 0) message.branchID = UUID();
        workspace.events.push_back(message);

        if (step % 9 == 0) {
            GroupEvent question;
            question.kind = GroupEvent::Kind::clarify("你说的是哪个项目？");
            workspace.events.push_back(question);
            continue;
        }

        const int recipients = 1 + static_cast<int>(step % 3);
        std::vector<Assignment> orders;
        std::vector<UUID> runs;
        for (int r = 0; r < recipients; ++r) {
            orders.emplace_back(member(static_cast<int>((step + r) % memberCount)), "任务 " + std::to_string(step));
            runs.emplace_back();
        }
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch(orders);
        dispatch.runs = runs;
        dispatch.direct = recipients == 1;
        workspace.events.push_back(dispatch);

        for (int r = 0; r < recipients; ++r) {
            const Role& role = orders[r].role;
            const std::string folder = *workspace.roles.at(role).directory;
            GroupEvent report;
            switch ((step + r) % 3) {
                case 0: {
                    RunRecord record;
                    record.id = runs[r];
                    record.employeeID = role.rawValue;
                    record.employee = role.title;
                    record.directory = folder;
                    record.instruction = orders[r].instruction;
                    workspace.runs.push_back(record);
                    report.kind = GroupEvent::Kind::report(role, "已完成：" + orders[r].instruction);
                    report.run = record.id;
                    break;
                }
                case 1:
                    report.kind = GroupEvent::Kind::report(role, "已处理，见提交记录");
                    report.routing = GroupEvent::Routing{folder, {"登录", "测试"}};
                    break;
                default: {
                    const std::string body =
                        "任务回报 · " + folder + "\n\n任务：" + orders[r].instruction + "\n\n登录页面已修复，测试已补上。";
                    report.kind = GroupEvent::Kind::report(role, "登录页面已修复，测试已补上。",
                                                           Artifact{runs[r].text(), role, "report.md", "回报", body});
                    break;
                }
            }
            workspace.events.push_back(report);
        }
    }
    return workspace;
}

const Workspace& log(std::int64_t eventCount) {
    static std::map<std::int64_t, Workspace> built;
    auto found = built.find(eventCount);
    if (found == built.end()) found = built.emplace(eventCount, team(eventCount)).first;
    return found->second;
}

template <class View>
void measure(benchmark::State& state, View view) {
    const Workspace& workspace = log(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench::flushCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(view(workspace));
    }
    state.counters["events"] = static_cast<double>(workspace.events.size());
}

// A member's turns in one folder, as the memory tool's timeline reads them.
void turns(benchmark::State& state) {
    measure(state, [](const Workspace& workspace) { return workspace.turns(member(3), folders[0], true).size(); });
}

// The chat as one member sees it.
void memberChat(benchmark::State& state) {
    measure(state, [](const Workspace& workspace) { return workspace.groupEvents(member(3)).size(); });
}

// The chat as the secretary sees it: nearly the whole log.
void secretaryChat(benchmark::State& state) {
    measure(state, [](const Workspace& workspace) { return workspace.groupEvents(Role::secretary()).size(); });
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(smallLog)->Arg(largeLog)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(turns)->Apply(sizes);
BENCHMARK(memberChat)->Apply(sizes);
BENCHMARK(secretaryChat)->Apply(sizes);

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double small = recorder.total(std::to_string(brivel::smallLog));
    const double large = recorder.total(std::to_string(brivel::largeLog));
    if (small <= 0 || large <= 0) return 1;
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
