#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brivel {

// What git reports as changed or untracked in one folder of a working tree, each file with its
// size and modification time: two snapshots, before and after an agent run, tell which files the
// run touched. Paths are the raw bytes git gives (names need not be UTF-8).
struct FileSnapshot {
    // Path relative to the folder to its entry: git's two status letters, then "size.seconds.
    // nanoseconds" of the file (not following a link), or "-" when it cannot be examined.
    std::map<std::string, std::string> entries;

    // How git is run: which program and how long it may take before it is stopped with every
    // process it started.
    struct Git {
        std::filesystem::path program;
        std::chrono::milliseconds limit{10'000};
    };

    // The snapshot of `folder` (an absolute path), or nothing when no git is installed, the folder
    // lies in no working tree or git fails or takes too long. Only reads the repository: git runs
    // with an environment of its own and with every command the repository's configuration could
    // start (filters, hooks, file-system monitors, transports) switched off. The files of a
    // submodule inside the folder are listed under its path, read the same way.
    static std::optional<FileSnapshot> capture(const std::string& folder);
    static std::optional<FileSnapshot> capture(const std::string& folder, const Git& git);

    // The paths whose entries differ between the two snapshots (present in one only included),
    // in ascending byte order.
    std::vector<std::string> changes(const FileSnapshot& to) const;

private:
    // `depth` counts the submodules around the folder; one is read only at the top of its own
    // working tree.
    static std::optional<FileSnapshot> read(const std::string& folder, const Git& git, int depth = 0);
    static void addSubmodules(FileSnapshot& snapshot, const std::string& folder, const std::string& prefix,
                              const Git& git, int depth);
    static std::optional<std::string> git(const std::vector<std::string>& arguments, const std::string& folder,
                                          const Git& git);
};

}  // namespace brivel
