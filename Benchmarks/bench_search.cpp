// Transcript scanning of the team search: a generated home of about 500 MB of Codex, Claude Code
// and Cursor logs (one of them a single 50 MB line), scanned on one thread for a query with rare
// hits and for one with dense hits, against ripgrep counting the same needles in the same files
// (`rg -F -j1 --hidden --no-ignore -c`) in the same run. Our time over rg's for each query, and
// on the last line for both together.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Search/TeamSearch.hpp"
#include "Support/Command.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"
#include "Support/SessionLogs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brivel;
using bench::Random;
using namespace bench::SessionLogs;

// Shared out evenly over the 90 sessions below, 5,000,000 bytes each. The huge line comes on top,
// which gives the 500 MB.
constexpr std::size_t totalSize = 450'000'000;
constexpr std::size_t hugeLine = 50'000'000;
constexpr int codexSessions = 45, claudeSessions = 35, cursorSessions = 10;
// The folder names of the Claude and Cursor logs in home spell this path with dashes, so a change
// here has to be made there as well.
constexpr const char* project = "/home/dev/shop";

// The logs on disk and the list of them that both sides read. The transcripts refer to files
// inside folder, so the two have to stay together.
struct Home {
    TemporaryFolder folder{"brivel-bench-search-"};
    std::vector<TeamSearch::Transcript> transcripts;
    std::size_t bytes = 0;
};

// A rare user line every few megabytes, so the rare query has something to find.
std::string withRareLines(std::string log, Random& random) {
    std::string result;
    std::size_t from = 0;
    while (from < log.size()) {
        // Draws a cut 2 to 6 MB further on and moves it behind the next line break, so that the
        // inserted line never splits a log line. A 5,000,000-byte log cut near 3,000,000 gets a
        // second line at its end, where min stops the next cut. A log that isn't empty gets at
        // least one.
        std::size_t cut = std::min(log.size(), from + random.between(2'000'000, 6'000'000));
        cut = log.find('\n', cut);
        // With no line break left, the rest of the log is taken whole. The cut always lies beyond
        // from, so the loop comes to an end.
        cut = cut == std::string::npos ? log.size() : cut + 1;
        result.append(log, from, cut - from);
        // The line holds both words of the rare query. Its line break is a literal of its own
        // because a raw string would keep \n as two characters.
        result += R"({"timestamp":"2025-06-03T10:00:00.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"how do we rollback the 灰度发布 of the shop?"}]}})" "\n";
        from = cut;
    }
    return result;
}

Home& home() {
    // Generating and writing the logs happens once, on the first call, which main makes before any
    // timing.
    static Home made = [] {
        Home home;
        Random random;
        const std::size_t each = totalSize / (codexSessions + claudeSessions + cursorSessions);
        // Writes one log and adds its size to bytes, the figure that the throughput of both sides
        // is worked out from. A log written some other way would be missing there.
        const auto add = [&](const fs::path& relative, const std::string& text) {
            const fs::path file = home.folder.path() / relative;
            Files::createFolder(file.parent_path());
            Files::writeFileAtomically(file, text);
            home.bytes += text.size();
        };
        // 24 fixed characters and 12 digits make the 36 of a UUID, which fit the buffer with their
        // end mark. The offsets 100 and 200 below keep the ids of the three tools apart.
        const auto id = [](int index) {
            char text[40];
            std::snprintf(text, sizeof text, "0197a1b2-1c3d-7e4f-8a5b-%012d", index);
            return std::string(text);
        };
        for (int index = 0; index < codexSessions; ++index) {
            add(".codex/sessions/2025/06/01/rollout-" + id(index) + ".jsonl",
                withRareLines(codexLog(random, each, id(index), project), random));
        }
        for (int index = 0; index < claudeSessions; ++index) {
            add(".claude/projects/-home-dev-shop/" + id(100 + index) + ".jsonl",
                claudeLog(random, each, id(100 + index), project));
        }
        for (int index = 0; index < cursorSessions; ++index) {
            add(".cursor/projects/home-dev-shop/agent-transcripts/" + id(200 + index) + ".jsonl", cursorLog(random, each));
        }
        // One message as a single line of about 50 MB, which shows what a scanner does when line
        // breaks are far apart.
        add(".codex/sessions/2025/06/02/huge.jsonl", R"({"payload":{"type":"message","role":"user","content":")" +
                                                         words(random, hugeLine) + "\"}}\n");
        // Has to follow the last add, as it looks for the logs on disk. Both sides take their
        // files from this list.
        home.transcripts = TeamSearch::transcripts(home.folder.path());
        return home;
    }();
    return made;
}

// 0 is the rare query and anything else the dense one, matching the Arg values of the benchmarks.
// Each query is built once, so its making is not timed with every iteration.
const SearchQuery& query(int which) {
    static const SearchQuery rare = *SearchQuery::make("rollback 灰度发布", Role::secretary());
    static const SearchQuery dense = *SearchQuery::make("数据库 cache", Role::secretary());
    return which == 0 ? rare : dense;
}

// Adds up the hits over all logs; a scan that returns no value adds nothing. Main uses it to check
// the queries and ours to time them.
std::size_t scanAll(const SearchQuery& search) {
    std::size_t hits = 0;
    for (const auto& transcript : home().transcripts) {
        if (const auto found = TeamSearch::scan(transcript, search, Date::distantFuture())) hits += found->size();
    }
    return hits;
}

void ours(benchmark::State& state) {
    const SearchQuery& search = query(int(state.range(0)));
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = scanAll(search);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// Gives rg the needles of the same query. Several -e patterns match a line that holds any one of
// them, so rg's counts are not comparable with our hits, only its time is.
void rg(benchmark::State& state) {
    std::vector<std::string> arguments = {"rg", "-F", "-j1", "--hidden", "--no-ignore", "-c"};
    for (const auto& needle : TeamSearch::needles(query(int(state.range(0))))) {
        // With -e a needle that begins with a dash is still read as a pattern; the "--" further
        // down does the same for the file names.
        arguments.push_back("-e");
        arguments.push_back(needle);
    }
    arguments.push_back("--");
    for (const auto& transcript : home().transcripts) arguments.push_back(transcript.url.string());
    // rg ends with 1 when nothing matched, which is an answer too.
    bench::timeCommand(state, arguments, 1);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// The Arg values become part of the names, as in "ours/0" and "rg/1", which main looks up. Real
// time is used because rg runs as a separate process.
BENCHMARK(ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(rg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    const Home& logs = home();
    // Runs both queries once, untimed. A query without hits would make its timing meaningless, so
    // the program stops; the pass also reads the files into the cache before either side is
    // measured.
    const std::size_t rare = scanAll(query(0)), dense = scanAll(query(1));
    if (rare == 0 || dense == 0) {
        std::fprintf(stderr, "bench_search: a query found nothing in the generated home\n");
        return 1;
    }
    std::printf("input: %.1f MB of session logs in %zu files; hits: %zu rare, %zu dense\n", double(logs.bytes) / 1e6,
                logs.transcripts.size(), rare, dense);
    std::fflush(stdout);

    Recorder recorder = Recorder::run(argc, argv);
    const double mine = recorder.times["ours/0"] + recorder.times["ours/1"];
    const double theirs = recorder.times["rg/0"] + recorder.times["rg/1"];
    if (mine <= 0 || theirs <= 0) return 1;
    // Each side reads the logs twice, once per query, hence the 2. Bytes / 1e3 / milliseconds is
    // MB/s: 500,000,000 bytes read twice in 2,000 ms are 500 MB/s.
    std::printf("ours: %.0f MB/s, rg: %.0f MB/s\n", 2 * double(logs.bytes) / 1e3 / mine,
                2 * double(logs.bytes) / 1e3 / theirs);
    for (const auto& [which, name] : {std::pair{"0", "rare"}, std::pair{"1", "dense"}}) {
        std::printf("ratio %s %.3f\n", name,
                    recorder.times[std::string("ours/") + which] / recorder.times[std::string("rg/") + which]);
    }
    // A ratio of the summed times, not the mean of the two ratios above, so the slower query
    // weighs more.
    std::printf("ratio %.3f\n", mine / theirs);
    return 0;
}
