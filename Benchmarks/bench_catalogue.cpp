// A first catalogue scan over a generated home holding 1 GB of session logs of the three tools
// (a quarter of the Codex logs compressed by the real zstd), every session new, its masked turns
// handed to `keep`; against `cat` of the plain files and `zstd -dc` of the compressed ones in the
// same run. Last line: the scan's time over that of cat and zstd together.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

// Passed to posix_spawnp, so that the commands inherit this program's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using brivel::SessionCatalog;

// Split evenly, this asks for 6,250,000 bytes per session; each log runs slightly over, so the
// real total is a little above this.
constexpr std::size_t totalSize = 1'000'000'000;
// Taking index % 3 as the tool gives 54 Codex, 53 Claude Code and 53 Cursor sessions.
constexpr int sessionCount = 160;  // Codex, Claude Code and Cursor in turn

// The same bytes on every run.
struct Sequence : brivel::bench::Random {
    // Replaces the base's default seed. Each new Sequence therefore starts at the same point,
    // which prose relies on for its source text.
    Sequence() { state = 0x2545F4914F6CDD1Du; }
    std::size_t pick(std::size_t count) { return below(count); }
};

// Text of about `bytes` bytes made of a fixed vocabulary of prose, code and log words (JSON-escaped).
std::string words(Sequence& sequence, std::size_t bytes) {
    // Words are JSON-escaped here, once, and pasted into the logs unchanged. No blank may fall
    // inside an escape or a multibyte character, because prose cuts at blanks.
    static const char* const vocabulary[] = {
        "构建", "失败", "日志", "配置", "接口", "超时", "修复", "部署", "测试", "服务器", "请看", "这里", "然后",
        "build", "failed", "the", "cache", "module", "returns", "null", "when", "path", "is", "empty", "make",
        "src/app/main.ts", "`npm test`", "std::string", "=>", "\\n", "\\\"x\\\"", "TODO", "port",
        "https://example.org/docs", "v1.2.3"};
    std::string text;
    while (text.size() < bytes) {
        if (!text.empty()) text += ' ';
        text += vocabulary[sequence.pick(sizeof vocabulary / sizeof *vocabulary)];
    }
    return text;
}

// A piece of about `bytes` bytes cut from a long text made once, at a word boundary: generating
// a gigabyte word by word would take longer than the measurement.
std::string prose(Sequence& sequence, std::size_t bytes) {
    // Made at the first call from a Sequence of its own, so building these 4 MB does not advance
    // the caller's sequence.
    static const std::string source = [] {
        Sequence own;
        return words(own, 1 << 22);
    }();
    // The subtraction is unsigned, so bytes + 64 must stay below the source's size; the largest
    // request here is 6,499. The 64 spare bytes leave room to move on to the next blank, as the
    // longest vocabulary word has 24 characters.
    std::size_t start = source.find(' ', sequence.pick(source.size() - bytes - 64));
    start = start == std::string::npos ? 0 : start + 1;
    // Moves the end forward to a blank, so the piece is at least as long as asked and never ends
    // inside an escape such as \n or a Chinese character, either of which would spoil the JSON
    // line.
    std::size_t end = source.find(' ', start + bytes);
    if (end == std::string::npos) end = source.size();
    return source.substr(start, end - start);
}

std::string noise(Sequence& sequence, std::size_t bytes) {
    // 64 characters and a closing null, which pick(64) never reaches.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
    std::string text(bytes, 'a');
    for (char& c : text) c = letters[sequence.pick(64)];
    return text;
}

// The day wraps after 28 so that it stays valid. Example: 86400 gives 2025-07-02T00:00:00.000Z,
// the earliest time a log can start with.
std::string time(std::uint64_t second) {
    char text[32];
    std::snprintf(text, sizeof text, "2025-07-%02uT%02u:%02u:%02u.000Z", unsigned(1 + second / 86400 % 28),
                  unsigned(second / 3600 % 24), unsigned(second / 60 % 60), unsigned(second % 60));
    return text;
}

// Pads the index to twelve digits, so 7 ends in 000000000007. Each index gives a different id,
// which keeps the sessions distinct.
std::string sessionID(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "0198c0de-0000-7000-8000-%012d", index);
    return text;
}

// One session log of `engine` (0 Codex, 1 Claude Code, 2 Cursor) of about `size` bytes.
std::string log(Sequence& sequence, int engine, const std::string& id, const std::string& folder, std::size_t size) {
    std::uint64_t second = 86400 + sequence.pick(1'000'000);
    std::string text;
    // Codex states the id and folder once, in this first line. Claude Code repeats the folder on
    // each line, and Cursor lines carry neither, so there they appear only in the file's path.
    if (engine == 0) {
        text = R"({"timestamp":")" + time(second) + R"(","type":"session_meta","payload":{"id":")" + id + R"(","cwd":")" +
               folder + R"(","source":"cli"}})" "\n";
    }
    // Appends one message in the tool's own line format. The words must already be JSON-escaped.
    // The clock moves on for Cursor too, although its lines show no time.
    const auto say = [&](bool user, const std::string& words) {
        const std::string when = time(second++);
        if (engine == 0) {
            text += R"({"timestamp":")" + when + R"(","type":"response_item","payload":{"type":"message","role":")" +
                    (user ? "user" : "assistant") + R"(","content":[{"type":")" + (user ? "input_text" : "output_text") +
                    R"(","text":")" + words + "\"}]}}\n";
        } else if (engine == 1) {
            text += R"({"cwd":")" + folder + R"(","sessionId":")" + id + R"(","type":")" + (user ? "user" : "assistant") +
                    R"(","message":{"role":")" + (user ? "user" : "assistant") + R"(","content":[{"type":"text","text":")" +
                    words + R"("}]},"timestamp":")" + when + "\"}\n";
        } else {
            text += R"({"role":")" + std::string(user ? "user" : "assistant") +
                    R"(","message":{"content":[{"type":"text","text":")" + words + "\"}]}}\n";
        }
    };
    const auto work = [&] {
        // What the tools log between messages and the scan passes over on raw bytes.
        if (engine == 0) {
            text += R"({"timestamp":")" + time(second++) +
                    R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" +
                    prose(sequence, 500 + sequence.pick(6000)) + "\"}}\n";
            text += R"({"timestamp":")" + time(second++) + R"(","type":"response_item","payload":{"type":"reasoning","encrypted_content":")" +
                    noise(sequence, 800 + sequence.pick(2000)) + "\"}}\n";
        } else if (engine == 1) {
            text += R"({"cwd":")" + folder + R"(","type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")" +
                    prose(sequence, 500 + sequence.pick(6000)) + R"("}]},"timestamp":")" + time(second++) + "\"}\n";
        } else {
            // The Cursor format has no separate tool lines here, so its filler is a further
            // assistant message.
            say(false, prose(sequence, 300 + sequence.pick(3000)));
        }
    };
    // A turn is one user message, one to five pieces of work and a closing answer. The size is
    // checked only between turns, so no turn is cut short.
    while (text.size() < size) {
        // Now and then a pasted credential, so that the masks have something to do.
        say(true, prose(sequence, 40 + sequence.pick(600)) +
                      (sequence.pick(50) == 0 ? " 服务器 root@10.0.0.7 密码是 Xk29!pq password: Hunter2024" : ""));
        for (std::size_t step = 1 + sequence.pick(5); step > 0; --step) work();
        say(false, prose(sequence, 200 + sequence.pick(2500)));
    }
    return text;
}

// The path lists point into the folder, so the folder has to live as long as they are used;
// keeping them in one object ties the two together.
struct Home {
    brivel::TemporaryFolder folder{"brivel-bench-catalogue-"};
    std::vector<std::string> plain;       // paths for cat
    std::vector<std::string> compressed;  // paths for zstd -dc
    std::size_t bytes = 0;                // of the logs before compression
};

// Runs a command to its end and returns true only if it started and exited with 0; death by a
// signal counts as failure. The arguments are taken by value because argv needs writable pointers
// into strings that outlive the spawn.
bool runs(std::vector<std::string> arguments, const char* output = "/dev/null") {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // There is no O_CREAT, so the output path must already exist, as /dev/null does.
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    // The order matters: waitpid runs only after a successful spawn, when child holds a real
    // process id.
    const bool done = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                      waitpid(child, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return done;
}

Home& home() {
    // A static local, so the logs are generated once, at the first call, and shared by all
    // benchmarks. That first call is in main, which keeps the generation out of the measured
    // times.
    static Home made = [] {
        Home home;
        Sequence sequence;
        const std::size_t each = totalSize / sessionCount;
        // With --rm, zstd deletes each source after compressing it, so a session exists either
        // plain or compressed and is not scanned twice.
        std::vector<std::string> squeeze = {"zstd", "-q", "--rm", "-3"};
        for (int index = 0; index < sessionCount; ++index) {
            const int engine = index % 3;
            const std::string id = sessionID(index);
            // Since 12 is a multiple of 3, each project number belongs to a single tool. The
            // directory names below repeat this path with dashes for slashes, so the two must keep
            // the same number.
            const std::string folder = "/home/dev/work/project-" + std::to_string(index % 12);
            fs::path file;
            if (engine == 0) {
                file = home.folder.path() / ".codex/sessions/2025/07/01" / ("rollout-2025-07-01T10-00-00-" + id + ".jsonl");
            } else if (engine == 1) {
                file = home.folder.path() / ".claude/projects" / ("-home-dev-work-project-" + std::to_string(index % 12)) /
                       (id + ".jsonl");
            } else {
                file = home.folder.path() / ".cursor/projects" / ("home-dev-work-project-" + std::to_string(index % 12)) /
                       "agent-transcripts" / id / (id + ".jsonl");
            }
            const std::string text = log(sequence, engine, id, folder, each);
            brivel::Files::createFolder(file.parent_path());
            brivel::Files::writeFileAtomically(file, text);
            home.bytes += text.size();
            // Both conditions hold for multiples of 12, which makes 14 of the 54 Codex logs. The
            // list for zstd takes the original name, the list for reading back the name with .zst.
            if (engine == 0 && index % 4 == 0) {
                squeeze.push_back(file.string());
                home.compressed.push_back(file.string() + ".zst");
            } else {
                home.plain.push_back(file.string());
            }
        }
        if (!runs(squeeze)) std::fprintf(stderr, "bench_catalogue: zstd failed\n");
        return home;
    }();
    return made;
}

// Set by firstScan for main to print, because a benchmark function returns nothing.
std::size_t catalogued = 0;  // sessions of the last scan

std::size_t firstScan() {
    // The callback only counts the turns and stores none, so the benchmark adds no memory of its
    // own for them.
    std::size_t turns = 0;
    const SessionCatalog::Scan scanned = SessionCatalog{home().folder.path()}.scan(
        {}, [&](const brivel::ToolSession&, const std::vector<brivel::SavedTurn>& kept) { turns += kept.size(); });
    catalogued = scanned.sessions.size();
    return turns;
}

std::size_t keptTurns = 0;
double scanProcessorSeconds = 0;  // of every thread of this program during the last scan

// User and system time summed over all threads of this process; with several threads busy, a
// difference can exceed the elapsed time. RUSAGE_SELF leaves out child processes such as cat and
// zstd.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void scan(benchmark::State& state) {
    for (auto _ : state) {
        const double before = processorSeconds();
        keptTurns = firstScan();
        scanProcessorSeconds = processorSeconds() - before;
        benchmark::DoNotOptimize(keptTurns);
    }
    state.counters["turns"] = double(keptTurns);
    // Counts the logs at their size before compression, as peers does, so the two rates can be
    // compared.
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// Runs the two commands one after the other, so its time is their sum. The argument lists are
// built before the loop and are not timed.
void peers(benchmark::State& state) {
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), home().plain.begin(), home().plain.end());
    std::vector<std::string> unpack = {"zstd", "-dc", "-q"};
    unpack.insert(unpack.end(), home().compressed.begin(), home().compressed.end());
    for (auto _ : state) {
        if (!runs(cat) || !runs(unpack)) {
            state.SkipWithError("cat or zstd failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

// This and zstd below time each share by itself for the printed summary; the ratio uses peers
// alone.
void cat(benchmark::State& state) {
    std::vector<std::string> arguments = {"cat"};
    arguments.insert(arguments.end(), home().plain.begin(), home().plain.end());
    for (auto _ : state) benchmark::DoNotOptimize(runs(arguments));
}

void zstd(benchmark::State& state) {
    std::vector<std::string> arguments = {"zstd", "-dc", "-q"};
    arguments.insert(arguments.end(), home().compressed.begin(), home().compressed.end());
    for (auto _ : state) benchmark::DoNotOptimize(runs(arguments));
}

// One scan of a gigabyte takes long enough to be measured once.
BENCHMARK(scan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Real time is needed because the work happens in child processes, whose processor time is not
// charged to this one. With three repetitions, Recorder keeps the median.
BENCHMARK(peers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(zstd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Generates the logs before any benchmark starts.
    const Home& logs = home();
    std::printf("input: %.1f MB of session logs, %zu plain and %zu compressed files\n", double(logs.bytes) / 1e6,
                logs.plain.size(), logs.compressed.size());
    // Pushes the line out now, so that it shows before the long runs even when the output goes to
    // a pipe.
    std::fflush(stdout);

    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    // Zero means that the scan found nothing or that the command line filtered it out; either way
    // a ratio would say nothing.
    if (keptTurns == 0) {
        std::fprintf(stderr, "bench_catalogue: the scan kept no turns in the generated home\n");
        return 1;
    }
    std::printf("sessions catalogued: %zu, turns kept: %zu, processor time of the scan on all threads: %.2f s\n", catalogued,
                keptTurns, scanProcessorSeconds);
    // Looking up a missing name inserts 0, so a benchmark that was not selected is caught by the
    // check below, before the division.
    const double ours = recorder.times["scan"];
    const double theirs = recorder.times["peers"];
    if (ours <= 0 || theirs <= 0) return 1;
    // Times are in milliseconds, so bytes / 1000 / ms gives MB/s: 1e9 bytes in 2,000 ms is 500
    // MB/s.
    std::printf("scan: %.0f MB/s; cat and zstd -dc together: %.0f MB/s (cat %.0f ms for the plain share, zstd -dc %.0f ms "
                "for the compressed share)\n",
                double(logs.bytes) / 1e3 / ours, double(logs.bytes) / 1e3 / theirs, recorder.times["cat"], recorder.times["zstd"]);
    // Below 1 the scan is faster than cat and zstd together: 1,500 ms against 2,000 ms prints
    // 0.750.
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
