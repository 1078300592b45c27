// The watch loop of an agent run: a stand-in Codex writes 200 MB of event lines over about ten
// seconds, in eight runs of 25 MB (one run's events log may not pass 32,000,000 bytes), while the
// runner watches with a progress callback. Measured: the runner's own CPU time for the runs,
// against simdjson parsing the same lines once, in the same run. Last line: their ratio.
//
// The stand-in is this program again: with BENCH_WATCH_LOG set it copies that file to standard
// output at an even pace over BENCH_WATCH_SECONDS and writes the reply file Codex would write.
#include <simdjson.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "Support/AgentLogs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int runs = 8;
constexpr std::size_t runSize = 25'000'000;
constexpr double totalSeconds = 10;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The stand-in tool.
int standIn(const char* log, int argc, char** argv) {
    const std::string bytes = brivel::Files::readFile(log);
    const double seconds = std::atof(std::getenv("BENCH_WATCH_SECONDS"));
    const auto start = std::chrono::steady_clock::now();
    constexpr std::size_t chunk = 256 * 1024;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t count = std::min(chunk, bytes.size() - at);
        const ssize_t written = ::write(1, bytes.data() + at, count);
        if (written <= 0) return 1;
        at += std::size_t(written);
        std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds * double(at) / double(bytes.size())));
    }
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) == "--output-last-message") brivel::Files::writeFileAtomically(argv[index + 1], "完成了。");
    }
    return 0;
}

double parseSeconds(const std::vector<std::string>& logs) {
    simdjson::dom::parser parser;
    std::size_t objects = 0;
    const double start = cpuSeconds();
    for (const std::string& log : logs) {
        std::string_view rest = log;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            simdjson::dom::element element;
            if (end > 0 && parser.parse(rest.data(), end).get(element) == simdjson::SUCCESS && element.is_object()) ++objects;
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    const double seconds = cpuSeconds() - start;
    if (objects == 0) std::abort();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("BENCH_WATCH_LOG")) return standIn(log, argc, argv);

    const brivel::TemporaryFolder folder("bench-watch-");
    const fs::path project = fs::canonical(folder.path()) / "project";
    brivel::Files::createFolder(project);
    std::vector<std::string> logs;
    brivel::bench::Random random;
    std::size_t total = 0;
    for (int index = 0; index < runs; ++index) {
        logs.push_back(brivel::bench::codexEvents(random, runSize));
        total += logs.back().size();
        brivel::Files::writeFileAtomically(folder.path() / ("log-" + std::to_string(index)), logs.back());
    }

    brivel::Role role;
    role.rawValue = "5E0C7A52-8C1B-4C55-9B1E-6A6D2C0F1A01";
    role.title = "研发-小林";
    const brivel::AgentClient client(brivel::Engine::codex, fs::read_symlink("/proc/self/exe"), false,
                                     folder.path() / "no-memory-tool", folder.path() / "home");
    std::size_t steps = 0;
    double runner = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (int index = 0; index < runs; ++index) {
        setenv("BENCH_WATCH_LOG", (folder.path() / ("log-" + std::to_string(index))).c_str(), 1);
        setenv("BENCH_WATCH_SECONDS", std::to_string(totalSeconds / runs).c_str(), 1);
        brivel::AgentRun run;
        run.assignment = brivel::Assignment(role, "看看项目");
        run.directory = project.string();
        run.timeout = 120s;
        run.silence = 60s;
        run.progress = [&steps](const std::vector<brivel::AgentStep>& more) { steps += more.size(); };
        const double start = cpuSeconds();
        const brivel::AgentReply reply = client.run(run);
        runner += cpuSeconds() - start;
        if (reply.text != "完成了。") std::abort();
    }
    unsetenv("BENCH_WATCH_LOG");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // The parse is short against the machine's noise: the least of three.
    double parse = parseSeconds(logs);
    for (int again = 0; again < 2; ++again) parse = std::min(parse, parseSeconds(logs));

    std::printf("events %zu bytes in %d runs over %.1f s, %zu steps\n", total, runs, wall, steps);
    std::printf("runner CPU %.3f s, simdjson parse CPU %.3f s\n", runner, parse);
    std::printf("ratio %.2f\n", runner / parse);
}
