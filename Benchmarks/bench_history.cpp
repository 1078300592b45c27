// Reading speed of the session-history reader: a generated home holding 200 MB of Codex, Claude
// Code and Cursor logs of one project folder (40 sessions, the most one question reads), read by
// a fresh reader, against `cat` of the same files to /dev/null in the same run. Last line: the
// ratio of the reader's time to cat's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "Support/Command.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"
#include "Support/SessionLogs.hpp"

namespace {

namespace fs = std::filesystem;
using brivel::ToolHistory;

// Split evenly over the 40 sessions below, this asks for 5,000,000 bytes per log.
constexpr std::size_t totalSize = 200'000'000;
constexpr int codexSessions = 20, claudeSessions = 12, cursorSessions = 8;
constexpr const char* project = "/Users/dev/project";

using brivel::bench::Random;
using namespace brivel::bench::SessionLogs;

// `files` and `bytes` grow together in `add`, so `bytes` is the total text size of the listed
// files. Both benchmarks base their throughput on it.
struct Home {
    brivel::TemporaryFolder folder{"brivel-bench-history-"};
    std::vector<fs::path> files;
    std::size_t bytes = 0;
};

// The home is built on the first call and shared by later ones. `main` calls this before the
// benchmarks run, so generating the logs stays out of the measured times.
Home& home() {
    static Home made = [] {
        Home home;
        Random random;
        const std::size_t each = totalSize / (codexSessions + claudeSessions + cursorSessions);
        const auto add = [&](const fs::path& relative, const std::string& text) {
            const fs::path file = home.folder.path() / relative;
            brivel::Files::createFolder(file.parent_path());
            brivel::Files::writeFileAtomically(file, text);
            home.files.push_back(file);
            home.bytes += text.size();
        };
        // The fixed part is 24 characters and the padded number 12, so an id takes 36 plus the
        // terminator and fits the buffer. `id(3)` ends in 000000000003.
        const auto id = [&](int index) {
            char text[40];
            std::snprintf(text, sizeof text, "0197a1b2-1c3d-7e4f-8a5b-%012d", index);
            return std::string(text);
        };
        for (int index = 0; index < codexSessions; ++index) {
            add(".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-" + id(index) + ".jsonl",
                codexLog(random, each, id(index), project));
        }
        const std::string slug = ToolHistory::slug(project);
        // The offsets keep ids distinct across the tools: Codex uses 0 to 19, Claude 100 to 111,
        // Cursor 200 to 207.
        for (int index = 0; index < claudeSessions; ++index) {
            add(".claude/projects/" + slug + "/" + id(100 + index) + ".jsonl", claudeLog(random, each, id(100 + index), project));
        }
        for (int index = 0; index < cursorSessions; ++index) {
            const std::string name = id(200 + index);
            // The Cursor folder takes the slug without its first character, while the Claude
            // folder above uses it whole.
            add(".cursor/projects/" + slug.substr(1) + "/agent-transcripts/" + name + "/" + name + ".jsonl",
                cursorLog(random, each));
        }
        return home;
    }();
    return made;
}

void reader(benchmark::State& state) {
    std::size_t turns = 0;
    for (auto _ : state) {
        ToolHistory history(home().folder.path());  // fresh caches: every log is read
        turns = history.turns(project, {}).size();
        benchmark::DoNotOptimize(turns);
    }
    state.counters["turns"] = double(turns);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// One command gets every file that `add` recorded, and the argument list is built before timing
// starts.
void cat(benchmark::State& state) {
    std::vector<std::string> arguments = {"cat"};
    for (const fs::path& file : home().files) arguments.push_back(file.string());
    brivel::bench::timeCommand(state, arguments);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// Wall time is needed for a fair ratio, because work done in a child process does not count as CPU
// time of this one.
BENCHMARK(reader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(cat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    const Home& logs = home();
    // This untimed read stops the program early when no turns are found, since a ratio would then
    // mean nothing.
    const std::size_t turns = ToolHistory(logs.folder.path()).turns(project, {}).size();
    if (turns == 0) {
        std::fprintf(stderr, "bench_history: the reader found no turns in the generated home\n");
        return 1;
    }
    std::printf("input: %.1f MB of session logs in %zu files, %zu turns\n", double(logs.bytes) / 1e6, logs.files.size(),
                turns);
    std::fflush(stdout);

    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double ours = recorder.times["reader"];
    const double theirs = recorder.times["cat"];
    // Without two positive times there is no ratio line, and the divisions below cannot divide by
    // zero.
    if (ours <= 0 || theirs <= 0) return 1;
    // Times are in milliseconds, so bytes / 1e3 / ms gives MB/s: 200,000,000 bytes in 100 ms is
    // 2000 MB/s.
    std::printf("reader: %.0f MB/s, cat: %.0f MB/s\n", double(logs.bytes) / 1e3 / ours, double(logs.bytes) / 1e3 / theirs);
    // Below 1 the reader is faster than `cat`.
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
