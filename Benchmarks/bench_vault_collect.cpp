// Time of one collect of 500 and of 5,000 findings into a started, empty vault, as the finder
// reports them from many conversations: most secrets found once, some again on other hosts,
// without a host or in later turns. Last line: the time for 5,000 over the time for 500 (the goal
// is at most 12, so a collect costs what it is given).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/VaultKey.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;

constexpr std::size_t smallCount = 500;
constexpr std::size_t largeCount = 5'000;

std::vector<Finding> findings(std::size_t count) {
    bench::Random random;
    const std::size_t secrets = count * 6 / 10;  // so about two findings in five repeat a secret
    std::vector<Finding> made;
    made.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t secret = random.below(secrets);
        const std::size_t host = random.below(10) < 2 ? secret % 40 + random.below(2) : secret % 40;
        const bool bare = random.below(10) < 2;
        Credential::Source source{"Codex:session-" + std::to_string(i / 8), "第 " + std::to_string(i / 8) + " 次部署",
                                  Date{700'000'000.0 + double(i)}};
        made.emplace_back(secret % 7 == 0 ? Credential::Kind::token : Credential::Kind::password,
                          "Pa55-" + std::to_string(secret) + "-" + std::to_string(secret * 2654435761u % 100000),
                          bare ? "" : "10.0." + std::to_string(host / 250) + "." + std::to_string(host % 250),
                          bare || random.below(3) != 0 ? "" : "22" + std::to_string(host % 10),
                          bare ? "" : (host % 3 == 0 ? "root" : "deploy"), std::move(source));
    }
    return made;
}

void collect(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Finding> given = findings(count);
    const VaultKey key;
    int made = 0;
    for (auto _ : state) {
        TemporaryFolder folder("brivel-bench-vault-");
        TeamDatabase database(folder.path() / "team.sqlite3");
        database.startVault(key);
        const auto start = std::chrono::steady_clock::now();
        made = database.collect(given, key, Credential::State::found);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    state.counters["records"] = made;
}

BENCHMARK(collect)
    ->Arg(smallCount)
    ->Arg(largeCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    const Recorder recorder = Recorder::run(argc, argv);
    const auto small = recorder.times.find("collect/" + std::to_string(smallCount));
    const auto large = recorder.times.find("collect/" + std::to_string(largeCount));
    if (small == recorder.times.end() || large == recorder.times.end() || small->second <= 0) {
        for (const auto& [name, time] : recorder.times) std::printf("recorded %s\n", name.c_str());
        return 1;
    }
    std::printf("collect, median of 5 repetitions: %.1f ms for 500 findings, %.1f ms for 5,000\n", small->second,
                large->second);
    std::printf("ratio %.3f\n", large->second / small->second);
    return 0;
}
