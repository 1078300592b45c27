// Time of replaying the group chat's routing over a log of 1,000 and of 10,000 user messages, each
// sent to one of 10 members, dispatched and answered by a report that names its finished topics.
// Already the smaller log gives each member more reports than the 40 topic sets a member keeps,
// so both sizes route against as many. Last line: the time for 10,000 messages over the time
// for 1,000 (the goal is at most 12, so the replay stays linear in the log).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;

constexpr std::int64_t smallCount = 1000;
constexpr std::int64_t largeCount = 10000;

const std::vector<std::string> names = {"小王", "小李", "小张", "小刘", "小陈", "小杨", "小赵", "小黄", "小周", "小吴"};
const std::vector<std::string> tasks = {"查一下登录日志", "修复支付接口", "整理需求文档", "做一张活动海报",
                                        "核对本月发票",   "更新路线图",   "检查数据库备份", "写公众号推文"};

Workspace chat(std::int64_t messages) {
    Workspace workspace(true);
    std::vector<Role> members;
    for (std::size_t i = 0; i < names.size(); ++i) {
        members.push_back(Role{"M" + std::to_string(i), "研发-" + names[i], "负责 App 开发",
                               {tasks[i % tasks.size()].substr(0, 6), "接口"}, std::int64_t(i), std::nullopt});
        RoleState state;
        state.position = std::int64_t(i);
        state.directory = "/p/app";
        state.cached = false;
        workspace.roles.emplace(members.back(), state);
    }
    for (std::int64_t n = 0; n < messages; ++n) {
        const Role& member = members[std::size_t(n) % members.size()];
        const std::string& task = tasks[std::size_t(n * 7) % tasks.size()];
        GroupEvent user;
        user.kind = GroupEvent::Kind::user("@" + member.title + " " + task);
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({Assignment(member, task)});
        dispatch.runs = std::vector<UUID>{UUID()};
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(member, task + "：已完成，结论和文件位置见下。");
        report.run = dispatch.runs->front();
        report.routing = GroupEvent::Routing{"/p/app", TermSet::of(task)};
        workspace.events.push_back(std::move(user));
        workspace.events.push_back(std::move(dispatch));
        workspace.events.push_back(std::move(report));
    }
    return workspace;
}

void replay(benchmark::State& state) {
    const Workspace workspace = chat(state.range(0));
    for (auto _ : state) {
        auto replayed = workspace.replay();
        benchmark::DoNotOptimize(replayed);
    }
}

BENCHMARK(replay)->Arg(smallCount)->Arg(largeCount)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    const Recorder recorder = Recorder::run(argc, argv);
    const auto small = recorder.times.find("replay/" + std::to_string(smallCount));
    const auto large = recorder.times.find("replay/" + std::to_string(largeCount));
    if (small == recorder.times.end() || large == recorder.times.end() || small->second <= 0) return 1;
    std::printf("replay, medians of 3 repetitions: %.2f ms for %lld messages, %.2f ms for %lld\n", small->second,
                static_cast<long long>(smallCount), large->second, static_cast<long long>(largeCount));
    std::printf("ratio %.3f\n", large->second / small->second);
    return 0;
}
