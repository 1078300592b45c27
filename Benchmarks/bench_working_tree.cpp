// Time of reading the status of a working tree of 65,536 tracked files (a few of them modified,
// a few untracked beside them) in the bounded worker against reading it in this process (the
// worker adds a fork, a pipe and the copy of the answer, so the goal is at most 1.2).
//
// Then a moved project: 1 GiB of tracked files (BRIVEL_BENCH_MOVED_MIB sets another size),
// read before it is copied, copied (every file's inode and times then differ from the index,
// which nothing here writes), read as packing reads it (the first read, which hashes every file
// once) and read again as a snapshot reads it. Last line: the second read of the copy over the
// read before the copy; the goal is at most 2, and packing's read within its bound of 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// A project of `mebibytes` files of 1 MiB each, committed.
void makeMovedProject(const fs::path& root, int mebibytes) {
    std::string block;
    for (int f = 0; f < mebibytes; ++f) {
        const fs::path inner = root / ("part-" + std::to_string(f / 64));
        fs::create_directories(inner);
        // Text that compresses well, so that the repository stays small; each file its own.
        block.clear();
        while (block.size() < (std::size_t{1} << 20))
            block += "file " + std::to_string(f) + " line " + std::to_string(block.size()) + "\n";
        block.resize(std::size_t{1} << 20);
        std::ofstream(inner / ("data-" + std::to_string(f) + ".txt"), std::ios::binary) << block;
    }
    const std::string git = "git -C '" + root.string() + "' -c user.name=b -c user.email=b@example.com ";
    if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -q -m files").c_str()) != 0) std::abort();
}

// Seconds one bounded read takes.
double secondsOfRead(const std::string& folder, unsigned asked) {
    const auto start = std::chrono::steady_clock::now();
    if (!WorkingTree::read(folder, asked)) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

BENCHMARK(inProcess)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(bounded)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    // Removed on the way out of main; 190 MB of small files, and the moved project twice.
    const brivel::TemporaryFolder folder("brivel-bench-tree-");
    brivel::top = (folder.path() / "repo").string();
    brivel::makeRepository(brivel::top);
    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double here = recorder.times["inProcess"];
    const double there = recorder.times["bounded"];
    if (here <= 0 || there <= 0) return 1;
    std::printf("bounded over in-process %.3f\n", there / here);

    const char* size = std::getenv("BRIVEL_BENCH_MOVED_MIB");
    const int mebibytes = size ? std::atoi(size) : 1024;
    const std::filesystem::path original = folder.path() / "moved";
    const std::filesystem::path copy = folder.path() / "copied";
    brivel::makeMovedProject(original, mebibytes);
    constexpr unsigned snapshot = brivel::WorkingTree::changes | brivel::WorkingTree::submodules;
    constexpr unsigned packing = brivel::WorkingTree::tracked | brivel::WorkingTree::changes | brivel::WorkingTree::ignored;
    std::vector<double> before;
    for (int i = 0; i < 3; ++i) before.push_back(brivel::secondsOfRead(original, snapshot));
    std::sort(before.begin(), before.end());
    if (std::system(("cp -r '" + original.string() + "' '" + copy.string() + "'").c_str()) != 0) return 1;
    // What a file hashed to is kept once it has not changed for two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double packRead = brivel::secondsOfRead(copy, packing);
    const double second = brivel::secondsOfRead(copy, snapshot);
    std::printf("moved project of %d MiB: read before the copy %.3f s, packing's read of the copy %.3f s"
                " (bound 10 s), the next read %.3f s\n",
                mebibytes, before[1], packRead, second);
    std::printf("ratio %.3f\n", second / before[1]);
    return 0;
}
