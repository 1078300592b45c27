// Time of loading a team (TeamDatabase::load) whose group chat holds 2,000 and 20,000 events, the
// files written by make-team, against the sqlite3 shell reading the same tables of the same file
// (SELECT * FROM each table the load reads, into /dev/null). Prints the load time per event.
// Last line: the 20,000-event load time over the shell's time on that file; the goal is under 3.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Support/Recorder.hpp"

namespace {

using namespace brivel;
namespace fs = std::filesystem;

constexpr std::int64_t smallTeam = 2'000;
constexpr std::int64_t largeTeam = 20'000;

// Every table the load reads.
constexpr const char* tables[] = {
    "settings",           "chat_draft",       "conversation_draft",  "chat_recipient",      "operating_months",
    "customers",          "business_records", "capability_versions", "active_capabilities", "brief_choices",
    "secretary_profile",  "employees",        "employee_avatars",    "employee_units",      "employee_write_access",
    "employee_handbooks", "employee_leads",   "employee_history",    "employee_sessions",   "owed_memories",
    "employee_backups",   "member_decisions", "agent_runs",          "project_memories",    "outside_memories",
    "memory_marks",       "group_events",     "artifacts",
};

// The program `name` as the shell would find it on PATH.
fs::path onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = std::min(folders.find(':'), folders.size());
        const fs::path candidate = fs::path(folders.substr(0, colon)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        folders.remove_prefix(std::min(colon + 1, folders.size()));
    }
    throw std::runtime_error(name + " is not on PATH");
}

// Runs a program to its end, its output thrown away; throws unless it succeeded.
void run(const fs::path& program, std::vector<std::string> arguments) {
    if (!Process(Process::Launch(program, std::move(arguments))).wait().succeeded())
        throw std::runtime_error(program.string() + " failed");
}

struct Team {
    fs::path file;
    std::unique_ptr<TeamDatabase> database;
};

fs::path folder() {
    static const TemporaryFolder folder("brivel-bench-load-");
    return folder.path();
}

// The team of `events` events, made once by make-team beside this program.
Team& team(std::int64_t events) {
    static std::map<std::int64_t, Team> teams;
    Team& made = teams[events];
    if (!made.database) {
        made.file = folder() / ("team-" + std::to_string(events) + ".sqlite3");
        const fs::path maker = fs::read_symlink("/proc/self/exe").parent_path() / "make-team";
        run(maker, {made.file.string(), "--members", "20", "--events", std::to_string(events), "--artifacts",
                    std::to_string(events / 20), "--memories", std::to_string(events / 10)});
        made.database = std::make_unique<TeamDatabase>(made.file);
    }
    return made;
}

void load(benchmark::State& state) {
    Team& stored = team(state.range(0));
    for (auto _ : state) {
        auto archive = std::make_unique<Archive>(stored.database->load(std::nullopt));
        benchmark::DoNotOptimize(archive);
        // Letting go of the team is its holder's work, not the load's.
        state.PauseTiming();
        archive.reset();
        state.ResumeTiming();
    }
}

void shellRead(benchmark::State& state) {
    Team& stored = team(state.range(0));
    std::string script;
    for (const char* table : tables) script += std::string("SELECT * FROM ") + table + ";";
    const fs::path shell = onPath("sqlite3");
    for (auto _ : state) run(shell, {stored.file.string(), script});
}

BENCHMARK(load)
    ->Arg(smallTeam)
    ->Arg(largeTeam)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(shellRead)
    ->Arg(smallTeam)
    ->Arg(largeTeam)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    Recorder recorder = Recorder::run(argc, argv);
    const double small = recorder.times["load/2000"];
    const double large = recorder.times["load/20000"];
    const double peer = recorder.times["shellRead/20000"];
    if (small <= 0 || large <= 0 || peer <= 0) return 1;
    std::printf("load: %.2f us per event with 2,000 events, %.2f us per event with 20,000 events\n",
                small * 1000 / smallTeam, large * 1000 / largeTeam);
    std::printf("sqlite3 shell reading the same tables of the 20,000-event team: %.1f ms, load %.1f ms\n", peer, large);
    std::printf("ratio %.3f\n", large / peer);
    return 0;
}
