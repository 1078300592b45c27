// The local-project folder scan of a generated home folder of about 500,000 entries (code
// projects with sources, manifests, READMEs, hidden .git folders, some dependency and build
// folders, and document folders), beside fd walking the same tree on one thread without ignore
// files (`fdfind --no-ignore -j1`, which like the scan leaves hidden entries out). Both run on a
// warm cache in the same run. Last line: the scan's time over fd's (the goal is at most 1.5).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"
#include "Support/Command.hpp"
#include "Support/Random.hpp"
#include "Support/Recorder.hpp"

namespace {

namespace fs = std::filesystem;
using brivel::bench::Random;

// The generated tree with its tallies. The tallies are filled by Generator while the tree is being
// made and only read afterwards; home is a path inside folder, so it is of use only while folder
// exists.
struct Home {
    brivel::TemporaryFolder folder{"brivel-bench-scan-"};
    fs::path home;
    // One for each call to folder or file, hidden and skipped entries included, so the two counts
    // below are parts of this one and not additions to it.
    long long entries = 0;
    long long skippedByRule = 0;  // entries inside folders the scan never enters by its name rules
    long long hidden = 0;         // entries inside hidden folders (neither walker enters them)
};

// Makes the tree on disk and keeps the tallies of its Home in step, since each entry goes through
// folder or file and from there to count. It holds a reference to the Home, which has to outlive
// it. Folders must be made from the top down: neither mkdir nor open creates missing parents. The
// random draws come from one generator, so an added or moved draw changes the tree that follows
// it.
class Generator {
public:
    explicit Generator(Home& home) : home_(home) {}

    // A folder that exists already is left as it is, which lets tree draw the same folder name
    // twice under one parent.
    void folder(const fs::path& path, long long* counter = nullptr) {
        ::mkdir(path.c_str(), 0755);
        count(counter);
    }
    void file(const fs::path& path, long long* counter = nullptr, const std::string& content = "") {
        // Without content the file is left at zero bytes, which keeps hundreds of thousands of
        // files cheap to make.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            if (!content.empty() && ::write(descriptor, content.data(), content.size()) < 0) std::perror("write");
            ::close(descriptor);
        }
        count(counter);
    }

    // A tree of `files` files of the given extensions below `root`, in nested folders.
    void tree(const fs::path& root, int files, const std::vector<const char*>& extensions, long long* counter = nullptr) {
        // The folders that files may land in. A new folder is put below one drawn from this list,
        // so its parent has been made before it and the nesting can grow deeper as the list grows.
        std::vector<fs::path> folders = {root};
        for (int index = 0; index < files; ++index) {
            // About one step in eight adds a folder: 60 files bring some 7 or 8 folders with them.
            if (random_.below(8) == 0) {
                const fs::path parent = folders[random_.below(folders.size())];
                // Step 9 with the word "util" gives "util2", as 9 % 7 is 2.
                folders.push_back(parent / (words[random_.below(std::size(words))] + std::to_string(index % 7)));
                folder(folders.back(), counter);
            }
            const fs::path parent = folders[random_.below(folders.size())];
            // The index in the name keeps the files of one tree apart, even when word, folder and
            // extension repeat: step 12 may give "api_12.ts". The number of files is therefore
            // exact, while the number of folders varies.
            file(parent / (std::string(words[random_.below(std::size(words))]) + "_" + std::to_string(index) + "." +
                           extensions[random_.below(extensions.size())]),
                 counter);
        }
    }

    // Makes one project: hidden Git data, a manifest, four folders of content and sometimes
    // dependency and build folders. Each folder call comes before the calls that fill it.
    void project(const fs::path& path) {
        folder(path);
        // The Git data is 18 entries per project: two folders, four files directly in .git and
        // twelve in objects. They all go to the hidden tally.
        folder(path / ".git", &home_.hidden);
        for (const char* name : {"HEAD", "config", "description", "index"}) file(path / ".git" / name, &home_.hidden);
        folder(path / ".git/objects", &home_.hidden);
        for (int index = 0; index < 12; ++index) file(path / ".git/objects" / ("pack-" + std::to_string(index)), &home_.hidden);
        file(path / ".gitignore");
        file(path / "README.md", nullptr, "# " + path.filename().string() + "\n\nA project.\n");
        file(path / "LICENSE");
        // One of four manifests, so that the projects are of different kinds. The name in
        // package.json is the last part of the path: code/code-app-0/v1 becomes "@me/v1".
        switch (random_.below(4)) {
        case 0: file(path / "package.json", nullptr, R"({"name": "@me/)" + path.filename().string() + R"(", "version": "1.2.0"})"); break;
        case 1: file(path / "Cargo.toml"); break;
        case 2: file(path / "pyproject.toml"); break;
        default: file(path / "CMakeLists.txt"); break;
        }
        folder(path / "src");
        // Between 70 and 149 files, the largest part of a usual project.
        tree(path / "src", 70 + static_cast<int>(random_.below(80)), {"ts", "py", "go", "rs", "cpp", "h", "json", "css", "html", "svg"});
        folder(path / "docs");
        tree(path / "docs", 10, {"md", "png", "txt"});
        folder(path / "tests");
        tree(path / "tests", 25, {"py", "ts", "json", "snap"});
        folder(path / "assets");
        tree(path / "assets", 20, {"png", "jpg", "webp", "wav"});
        // About one project in eight has dependencies: 20 packages of ten fixed entries each, plus
        // the folders tree adds, so at least 201 entries with node_modules itself. With
        // --no-ignore fd walks them, while the scan passes them by, so this share bears directly
        // on the ratio.
        if (random_.below(8) == 0) {
            folder(path / "node_modules", &home_.skippedByRule);
            for (int package = 0; package < 20; ++package) {
                const fs::path module = path / "node_modules" / ("pkg-" + std::to_string(package));
                folder(module, &home_.skippedByRule);
                file(module / "package.json", &home_.skippedByRule);
                file(module / "README.md", &home_.skippedByRule);
                folder(module / "lib", &home_.skippedByRule);
                tree(module / "lib", 6, {"js", "d.ts", "map"}, &home_.skippedByRule);
            }
        }
        // Drawn apart from the dependencies, so a project can have both folders, either or none.
        if (random_.below(6) == 0) {
            folder(path / "build", &home_.skippedByRule);
            tree(path / "build", 60, {"o", "a", "d", "bin"}, &home_.skippedByRule);
        }
    }

    // Fills a folder with loose documents and then adds 40 customer folders of three papers each,
    // 160 entries that no counter but the total takes in.
    void documents(const fs::path& root, int files) {
        folder(root);
        tree(root, files, {"docx", "pdf", "xlsx", "pptx", "txt", "md", "jpg", "png", "key", "csv"});
        // Some document folders that are projects by their materials.
        for (int index = 0; index < 40; ++index) {
            const fs::path papers = root / ("客户" + std::to_string(index));
            folder(papers);
            file(papers / "产品需求.docx");
            file(papers / "交付说明.pdf");
            file(papers / ("App_v1." + std::to_string(index) + "设计.md"));
        }
    }

private:
    // A null counter stands for an ordinary visible entry, which goes into the total alone.
    void count(long long* counter) {
        ++home_.entries;
        if (counter) ++*counter;
    }

    static constexpr const char* words[] = {"main", "util", "view", "model", "store", "api", "page", "core", "item", "list",
                                            "form", "auth", "net", "data", "parse", "render", "io", "test", "helper", "config"};
    Home& home_;
    Random random_;
};

Home& generated() {
    // Built on the first call and kept until the program ends, so main and both benchmarks work on
    // the same tree. Main makes that first call, which keeps the building out of the timings.
    static Home home = [] {
        Home made;
        made.home = made.folder.path() / "home";
        Generator generator(made);
        generator.folder(made.home);
        for (const char* area : {"code", "work", "Projects", "Desktop"}) {
            generator.folder(made.home / area);
            for (int index = 0; index < 450; ++index) {
                const std::string name = std::string(area) + "-app-" + std::to_string(index);
                // Indexes 0, 25, up to 425 are products, 18 per area with three versions each.
                // With the 432 plain projects that makes 486 per area and 1,944 over the four
                // areas.
                if (index % 25 == 0) {  // a product with version folders
                    generator.folder(made.home / area / name);
                    for (const char* version : {"v1", "v2", "v3"}) generator.project(made.home / area / name / version);
                } else {
                    generator.project(made.home / area / name);
                }
            }
        }
        generator.documents(made.home / "Documents", 20'000);
        generator.documents(made.home / "Downloads", 8'000);
        // A large hidden folder outside the projects: 3,001 more entries for the hidden tally.
        generator.folder(made.home / ".cache", &made.hidden);
        for (int index = 0; index < 3'000; ++index) generator.file(made.home / ".cache" / std::to_string(index), &made.hidden);
        return made;
    }();
    return home;
}

// The tree and the Business are ready before the loop, so an iteration holds the scan and the
// release of its result.
void scan(benchmark::State& state) {
    const Home& home = generated();
    const brivel::Business business;
    for (auto _ : state) {
        const auto index = brivel::LocalProjectIndex::scan(home.home, {}, {}, {}, business);
        benchmark::DoNotOptimize(index.items.data());
    }
}

void fd(benchmark::State& state) {
    // The pattern "." matches any name, so fd lists each entry it walks; the home folder after it
    // is where the walk starts.
    brivel::bench::timeCommand(state, {"fdfind", "--no-ignore", "-j1", ".", generated().home.string()});
}

// Real time is needed because fd works in a process of its own, whose work the processor time of
// this one would not show. Main finds the results by these function names, so a renamed function
// needs its new name there too.
BENCHMARK(scan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(fd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    const Home& home = generated();
    // An untimed scan before the benchmarks: it supplies the figures printed below and reads the
    // folders once, so that neither side starts on a cold cache.
    const auto index = brivel::LocalProjectIndex::scan(home.home, {}, {}, {}, brivel::Business());
    std::printf("home: %lld entries, %lld in hidden folders, %lld in dependency and build folders the scan skips\n",
                home.entries, home.hidden, home.skippedByRule);
    std::printf("scan: %zu projects, %lld folders listed, %lld excluded\n", index.items.size(), index.visited, index.excluded);
    std::fflush(stdout);

    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    // Indexing gives 0 for a benchmark that did not run, for example one left out by a filter on
    // the command line. The check below then ends the program with 1 instead of dividing by zero.
    const double ours = recorder.times["scan"];
    const double theirs = recorder.times["fd"];
    if (ours <= 0 || theirs <= 0) return 1;
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
