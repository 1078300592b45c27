// Time of reading the status of a working tree of 65,536 tracked files (a few of them modified,
// a few untracked beside them) in the bounded worker against reading it in this process. Last
// line: the bounded time over the in-process time; the worker adds a fork, a pipe and the copy
// of the answer, so the goal is at most 1.2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WorkingTree.hpp"
#include "Support/Recorder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

constexpr int folders = 256;
constexpr int filesPerFolder = 256;
constexpr unsigned parts = WorkingTree::changes | WorkingTree::submodules;

// The repository's top, made in `main`.
std::string top;

// Every file committed, then 64 modified and 64 new.
void makeRepository(const fs::path& root) {
    for (int f = 0; f < folders; ++f) {
        const fs::path inner = root / ("module-" + std::to_string(f));
        fs::create_directories(inner);
        for (int i = 0; i < filesPerFolder; ++i)
            std::ofstream(inner / ("file-" + std::to_string(i) + ".txt")) << "line " << f << ' ' << i << '\n';
    }
    const std::string quoted = "'" + root.string() + "'";
    const std::string git = "git -C " + quoted + " -c user.name=b -c user.email=b@example.com ";
    if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -q -m files").c_str()) != 0) std::abort();
    for (int i = 0; i < 64; ++i) {
        std::ofstream(root / ("module-" + std::to_string(i * 4)) / "file-7.txt") << "changed " << i << '\n';
        std::ofstream(root / ("module-" + std::to_string(i)) / ("new-" + std::to_string(i) + ".txt")) << "new\n";
    }
}

void inProcess(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WorkingTree::readUnbounded(top, parts));
}

void bounded(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WorkingTree::read(top, parts));
}

BENCHMARK(inProcess)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(bounded)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    // Removed on the way out of main; 190 MB of small files.
    const brivel::TemporaryFolder folder("brivel-bench-tree-");
    brivel::top = (folder.path() / "repo").string();
    brivel::makeRepository(brivel::top);
    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double here = recorder.times["inProcess"];
    const double there = recorder.times["bounded"];
    if (here <= 0 || there <= 0) return 1;
    std::printf("ratio %.3f\n", there / here);
    return 0;
}
