#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/WorkingTree.hpp"

namespace brivel {

// What git reports as changed or untracked in one folder of a working tree, each file with its
// size and modification time: two snapshots, before and after an agent run, tell which files the
// run touched. Paths are the raw bytes git holds (names need not be UTF-8).
struct FileSnapshot {
    // Path relative to the folder to its entry: git's two status letters, then "size.seconds.
    // nanoseconds" of the file (not following a link), or "-" when it cannot be examined.
    std::map<std::string, std::string> entries;

    // The snapshot of `folder` (an absolute path), or nothing when the folder lies in no working
    // tree, the repository cannot be read or its reading passes the bound of time or memory
    // (WorkingTree::read: a FIFO or a huge file in the repository costs no more). Nothing the
    // repository configures runs, and the work tree is the folder's own. The files of a submodule inside the
    // folder are listed under its path, read the same way.
    static std::optional<FileSnapshot> capture(const std::string& folder);

    // The paths whose entries differ between the two snapshots (present in one only included),
    // in ascending byte order.
    std::vector<std::string> changes(const FileSnapshot& to) const;

private:
    // `depth` counts the submodules around the folder; one is read only at the top of its own
    // working tree.
    static std::optional<FileSnapshot> read(const std::string& folder, int depth = 0);
    static void addSubmodules(FileSnapshot& snapshot, const std::string& folder, const WorkingTree::Reading& tree,
                              int depth);
};

}  // namespace brivel
