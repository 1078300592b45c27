// The runner's memory under a burst of output: a stand-in Codex writes 200 MB of ordinary event
// lines to standard output as fast as it can, then answers (exit 0) or exits with 1, while the
// runner watches with a progress callback; each of those runs must end with the events-cap
// sentence. A third writes 31 MB, just within the cap, and answers: its reply must come, every
// piece of the burst read as progress. The runner, a process of its own for each run, must hold
// no more than 160 MB at its peak (getrusage), whatever the tool writes. Last line: the highest
// peak against those 160 MB.
//
// The stand-in is this program again: with BENCH_BURST_BYTES set it writes that many bytes of
// events, writes the reply file Codex would write and exits with BENCH_BURST_EXIT.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "Support/AgentLogs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double allowedMegabytes = 160;
constexpr std::string_view capSentence = "本次日志超出限制，请缩小问题范围。";

// The stand-in tool: 4 MB of events, written again and again until `bytes` are out.
int standIn(std::size_t bytes, int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) == "--output-last-message") brivel::Files::writeFileAtomically(argv[index + 1], "完成了。");
    }
    brivel::bench::Random random;
    const std::string events = brivel::bench::codexEvents(random, 4'000'000);
    for (std::size_t at = 0; at < bytes;) {
        const std::size_t count = std::min(events.size(), bytes - at);
        for (std::size_t done = 0; done < count;) {
            const ssize_t written = ::write(1, events.data() + done, count - done);
            if (written <= 0) return 2;  // the runner has stopped reading: it stopped the run
            done += std::size_t(written);
        }
        at += count;
    }
    return std::atoi(std::getenv("BENCH_BURST_EXIT"));
}

struct Outcome {
    std::string ending;  // the run's error text, empty for a reply
    double megabytes = 0;  // the runner's peak resident memory
};

// One run in a process of its own, so that its peak is its own.
Outcome measured(const fs::path& folder, std::size_t bytes, int exitStatus) {
    int news[2];
    if (::pipe(news) != 0) std::abort();
    const pid_t runner = ::fork();
    if (runner == 0) {
        ::close(news[0]);
        setenv("BENCH_BURST_BYTES", std::to_string(bytes).c_str(), 1);
        setenv("BENCH_BURST_EXIT", std::to_string(exitStatus).c_str(), 1);
        brivel::Role role;
        role.rawValue = "5E0C7A52-8C1B-4C55-9B1E-6A6D2C0F1A01";
        role.title = "研发-小林";
        const brivel::AgentClient client(brivel::Engine::codex, fs::read_symlink("/proc/self/exe"), false,
                                         folder / "no-memory-tool", folder / "home");
        brivel::AgentRun run;
        run.assignment = brivel::Assignment(role, "看看项目");
        run.directory = (fs::canonical(folder) / "project").string();
        run.timeout = 120s;
        run.silence = 60s;
        std::size_t steps = 0;
        run.progress = [&steps](const std::vector<brivel::AgentStep>& more) { steps += more.size(); };
        std::string ending;
        try {
            client.run(run);
        } catch (const std::exception& error) {
            ending = error.what();
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const std::string report = std::to_string(usage.ru_maxrss) + "\n" + ending;
        [[maybe_unused]] const ssize_t written = ::write(news[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(news[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t count; (count = ::read(news[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(count));
    ::close(news[0]);
    ::waitpid(runner, nullptr, 0);
    const std::size_t line = report.find('\n');
    if (line == std::string::npos) std::abort();
    return Outcome{report.substr(line + 1), std::stod(report.substr(0, line)) / 1024};
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* bytes = std::getenv("BENCH_BURST_BYTES")) return standIn(std::strtoull(bytes, nullptr, 10), argc, argv);

    const brivel::TemporaryFolder folder("bench-burst-");
    brivel::Files::createFolder(folder.path() / "project");
    struct Case {
        std::size_t bytes;
        int exitStatus;
        std::string_view expected;  // empty for a reply
    };
    const Case cases[] = {{200'000'000, 0, capSentence}, {200'000'000, 1, capSentence}, {31'000'000, 0, ""}};
    double peak = 0;
    bool expected = true;
    for (const Case& item : cases) {
        const Outcome outcome = measured(folder.path(), item.bytes, item.exitStatus);
        std::printf("%zu MB of events, then exit %d: %s; runner peak %.1f MB\n", item.bytes / 1'000'000, item.exitStatus,
                    outcome.ending.empty() ? "a reply" : outcome.ending.c_str(), outcome.megabytes);
        expected = expected && outcome.ending == item.expected;
        peak = std::max(peak, outcome.megabytes);
    }
    if (!expected) {
        std::printf("bench_burst: a run did not end as it should\n");
        return 1;
    }
    std::printf("ratio %.2f\n", peak / allowedMegabytes);
}
