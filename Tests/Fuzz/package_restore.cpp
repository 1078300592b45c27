// A migration package from outside, restored whatever its bytes: it is placed whole in the folder
// given, every link placed stays inside its project, or it is refused and nothing is left, and
// nothing outside those folders is ever written.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/Migration.hpp"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Every entry below `folder`, so that a change anywhere in it shows.
std::string listing(const fs::path& folder) {
    std::string entries;
    std::error_code unreadable;
    for (fs::recursive_directory_iterator walk(folder, unreadable), end; !unreadable && walk != end;
         walk.increment(unreadable))
        entries += walk->path().string() + "\n";
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each run points the temporary folder into its own; the next starts where the first did.
    static const std::string original = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    ::setenv("TMPDIR", original.c_str(), 1);
    const brivel::TemporaryFolder folder("brivel-fuzz-restore-");
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "mine.txt") << "mine";
    const fs::path temporary = folder.path() / "tmp";
    fs::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const fs::path package = folder.path() / "in.brivelpack";
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const fs::path into = folder.path() / "into";
    fs::create_directories(into);
    const fs::path database = folder.path() / "restored.sqlite3";
    const brivel::StudioLibrary library{folder.path() / "library"};

    bool restored = false;
    try {
        brivel::Migration::restore(package, into, database, library);
        restored = true;
    } catch (const std::exception&) {
        // refused: a sentence of its own, or an error of the database or the file system
    }
    if (!fs::is_empty(temporary)) fault("the work folder was left behind");
    if (listing(outside) != (outside / "mine.txt").string() + "\n") fault("a folder outside was written");
    if (!restored) {
        if (!fs::is_empty(into)) fault("a refused package left something placed");
        if (fs::exists(database)) fault("a refused package left a database");
        return 0;
    }
    for (const fs::directory_entry& placed : fs::directory_iterator(into)) {
        std::error_code unreadable;
        for (fs::recursive_directory_iterator walk(placed.path(), unreadable), end; !unreadable && walk != end;
             walk.increment(unreadable)) {
            if (walk->is_symlink() &&
                !brivel::Migration::staysInside(placed.path(), walk->path().lexically_relative(placed.path())))
                fault("a placed link leads out of its folder: " + walk->path().string());
        }
    }
    return 0;
}
