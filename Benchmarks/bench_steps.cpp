// Progress reading of agent tool output: Engine steps over 100 MB of Codex exec events and Claude
// Code stream-JSON lines (the shapes the real tools write), against simdjson parsing the same
// lines in the same run. Last line: the ratio of the steps time to the parse time.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "Support/AgentLogs.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

namespace {

constexpr std::size_t halfSize = 50'000'000;
constexpr const char* project = "/Users/dev/project";

using brivel::bench::Random;

const std::string& codex() {
    static const std::string log = [] {
        Random random;
        return brivel::bench::codexEvents(random, halfSize);
    }();
    return log;
}

const std::string& claude() {
    static const std::string log = [] {
        Random random;
        random.state ^= 0x5555;
        return brivel::bench::claudeEvents(random, halfSize);
    }();
    return log;
}

void BM_Steps(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t count = brivel::steps(brivel::Engine::codex, codex(), project).size();
        count += brivel::steps(brivel::Engine::claude, claude(), project).size();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(codex().size() + claude().size()));
}

void BM_SimdjsonParse(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t objects = 0;
        for (const std::string* log : {&codex(), &claude()}) {
            std::string_view rest = *log;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                if (end > 0) {
                    simdjson::dom::element element;
                    if (parser.parse(rest.data(), end).get(element) == simdjson::SUCCESS && element.is_object()) ++objects;
                }
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(codex().size() + claude().size()));
}

// The machine is shared: each benchmark runs five times, the runs of the two in random order so
// that a change of load weighs on both, and the ratio is of their medians.
BENCHMARK(BM_Steps)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    codex();
    claude();
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleaved.data());  // the command line can still say otherwise
    int count = static_cast<int>(arguments.size());
    const brivel::Recorder recorder = brivel::Recorder::run(count, arguments.data());
    const auto steps = recorder.times.find("BM_Steps");
    const auto parse = recorder.times.find("BM_SimdjsonParse");
    if (steps == recorder.times.end() || parse == recorder.times.end()) return 0;
    std::printf("ratio %.2f\n", steps->second / parse->second);
}
