// Product discovery over a generated team database: 5,000 stored tool turns with 500 known
// names, and 50,000 turns with 5,000 names (products, the folders sessions are filed under and
// local project names, a third each), with local names given so that the reply hints are matched
// too. A tenth of the turns name a product outright, about half mention one in passing, the rest
// are plain work, questions and system material. Prints the median time of each size; last line:
// the large time over the small (linear cost in turns plus names gives about 10).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;

constexpr std::size_t smallTurns = 5'000;
constexpr std::size_t largeTurns = 50'000;
constexpr std::size_t turnsPerSession = 50;

struct Team {
    TemporaryFolder folder{"brivel-bench-discovery-"};
    std::unique_ptr<TeamDatabase> database;
    std::vector<CatalogEntry> catalog;
    std::vector<GroupEvent> events;
    Business business;
    std::set<std::string> localNames;
};

// Distinct product-like names: a Latin word with a suffix, or two to four Chinese characters.
std::vector<std::string> names(bench::Random& random, std::size_t count) {
    static const char* const latin[] = {"Nova", "Atlas", "Orbit", "Lumen", "Echo", "Shift", "Pixel", "Quill", "Relay", "Vista"};
    static const char* const han[] = {"星", "图", "云", "帆", "智", "印", "排", "班", "记", "账", "灯", "塔", "码", "舟", "桥", "林"};
    std::set<std::string> made;
    std::vector<std::string> result;
    while (result.size() < count) {
        std::string name;
        if (random.below(2) == 0) {
            name = latin[random.below(10)];
            name += random.below(2) ? " " : "";
            for (std::size_t i = 0, n = random.between(2, 3); i < n; ++i) name += char('a' + random.below(26));
        } else {
            for (std::size_t i = 0, n = random.between(2, 4); i < n; ++i) name += han[random.below(16)];
        }
        if (made.insert(ProductFinding::key(name)).second) result.push_back(name);
    }
    return result;
}

std::string message(bench::Random& random, const std::vector<std::string>& pool) {
    const std::string& name = pool[random.below(pool.size())];
    switch (random.below(20)) {
        case 0: return "我们继续做「" + name + "」的登录页";
        case 1: return "项目名：" + name + "，先把导出做完";
        case 2: case 3: case 4: return "修复 " + name + " 的导出问题，顺便把列表页的空状态处理一下";
        case 5: case 6: return name + " 上线了，帮我把发版说明写一下";
        case 7: case 8: return "帮我优化一下首页的加载速度，列表滚动时有卡顿";
        case 9: return "这个接口怎么设计比较好？";
        case 10: return "# 任务说明\n请阅读下面的材料";
        case 11: return "<environment_context>/Users/me/work</environment_context>";
        case 12: return "整理代码，把没用的文件删掉";
        case 13: case 14: return "验证 " + name + " 在旧手机上的表现，记录崩溃日志，然后对比上一个版本的数据";
        case 15: return "设计一下 " + name + " 的设置页，参考系统设置的分组方式";
        default: {
            std::string text = "继续实现同步功能：";
            while (text.size() < 900) text += "把本地改动合并到服务器，冲突时保留两份并提示用户选择；";
            return text;
        }
    }
}

Team& team(std::size_t turns) {
    static std::map<std::size_t, std::unique_ptr<Team>> made;
    auto& slot = made[turns];
    if (slot) return *slot;
    slot = std::make_unique<Team>();
    Team& team = *slot;
    bench::Random random;
    random.state = turns;
    const std::vector<std::string> pool = names(random, turns / 10);
    const std::size_t third = pool.size() / 3;
    for (std::size_t i = 0; i < third; ++i) team.business.products.emplace_back().name = pool[i];
    for (std::size_t i = 2 * third; i < pool.size(); ++i) team.localNames.insert(pool[i]);

    team.database = std::make_unique<TeamDatabase>(team.folder.path() / "team.sqlite3");
    std::map<std::string, std::string> guesses;
    const std::size_t sessions = turns / turnsPerSession;
    for (std::size_t s = 0; s < sessions; ++s) {
        ToolSession session;
        session.engine = s % 3 == 0 ? Engine::claude : Engine::codex;
        session.session = "session-" + std::to_string(s);
        session.folder = "/Users/me/work/" + std::to_string(s);
        session.changed = Date{double(s)};
        session.stamp = "r5 1-2.0";
        std::vector<SavedTurn> saved;
        for (std::size_t t = 0; t < turnsPerSession; ++t) {
            SavedTurn& turn = saved.emplace_back();
            turn.key = "turn-" + std::to_string(t);
            turn.user = message(random, pool);
            turn.reply = "好的，已处理 " + pool[random.below(pool.size())] + " 里的改动，测试已通过。";
            turn.date = Date::fromUnix(1'700'000'000 + double(random.below(10'000'000)));
        }
        team.database->keep(session, saved);
        // The filed folders name the middle third of the names, in turn.
        guesses[session.id()] = pool[third + s % third];
    }
    for (std::size_t i = third; i < 2 * third; ++i)
        if (i - third >= sessions) team.business.products.emplace_back().name = pool[i];
    team.database->guess(guesses);
    team.catalog = team.database->catalog();
    for (std::size_t e = 0; e < turns / 50; ++e) {
        GroupEvent& event = team.events.emplace_back();
        event.kind = GroupEvent::Kind::user(message(random, pool));
        event.sentAt = Date::fromUnix(1'700'000'000 + double(e));
    }
    return team;
}

void discovery(benchmark::State& state) {
    Team& made = team(static_cast<std::size_t>(state.range(0)));
    std::size_t findings = 0;
    for (auto _ : state) {
        const ProductDiscovery found(*made.database, made.catalog, made.events, made.business, made.localNames);
        findings = found.findings.size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = double(findings);
}

BENCHMARK(discovery)->Arg(smallTurns)->Arg(largeTurns)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    const Recorder recorder = Recorder::run(argc, argv);
    const auto time = [&](std::size_t turns) {
        const auto found = recorder.times.find("discovery/" + std::to_string(turns));
        return found == recorder.times.end() ? 0.0 : found->second;
    };
    const double small = time(smallTurns);
    const double large = time(largeTurns);
    if (small <= 0 || large <= 0) return 1;
    std::printf("discovery, median of 3: %.1f ms for 5,000 turns and 500 names, %.1f ms for 50,000 turns and 5,000 names\n",
                small, large);
    std::printf("ratio %.3f\n", large / small);
    return 0;
}
