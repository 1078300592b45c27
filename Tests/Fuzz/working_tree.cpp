// A repository from outside read in the bounded worker, whatever its index, configuration and
// ignore rules hold: a reading whose paths all lie inside the working tree, or a refusal.
//
// The input is the index, then the configuration, then the top's .gitignore, separated by the
// line "--8<--".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WorkingTree.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool plain(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty() || path.front() == '/') return false;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// The worker's memory bound makes allocations fail: an allocator that gives back nothing (as
// the unsanitized one does) lets the worker end as it does in use, instead of a sanitizer's
// report that the fuzzer would take for a crash.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono_literals;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t cut = input.find("\n--8<--\n");
        part = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 8);
    }
    const brivel::TemporaryFolder folder("brivel-fuzz-tree-");
    const fs::path top = folder.path() / "repo";
    write(top / ".git/HEAD", "ref: refs/heads/main\n");
    fs::create_directories(top / ".git/objects");
    fs::create_directories(top / ".git/refs/heads");
    write(top / ".git/index", parts[0]);
    write(top / ".git/config", parts[1]);
    write(top / ".gitignore", parts[2]);
    write(top / "a.txt", "a\n");
    write(top / "sub/b.log", "b\n");

    try {
        const unsigned everything = brivel::WorkingTree::changes | brivel::WorkingTree::ignored |
                                    brivel::WorkingTree::tracked | brivel::WorkingTree::submodules;
        const auto reading = brivel::WorkingTree::read(top.string(), everything, {.time = 5s});
        if (!reading) return 0;
        std::vector<std::string> paths = reading->ignored;
        paths.insert(paths.end(), reading->tracked.begin(), reading->tracked.end());
        paths.insert(paths.end(), reading->submodules.begin(), reading->submodules.end());
        for (const brivel::WorkingTree::Change& change : reading->changes) paths.push_back(change.path);
        for (const std::string& path : paths) {
            if (!plain(path)) {
                std::fprintf(stderr, "a path outside the working tree: %s\n", path.c_str());
                std::abort();
            }
        }
    } catch (const brivel::WorkingTree::Unreadable&) {
        // refused, or stopped at its bound
    }
    return 0;
}
