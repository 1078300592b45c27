#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/BoundedWorker.hpp"

namespace brivel {

// A folder of a git working tree, read with libgit2 in a bounded worker and never by starting git.
// A repository's own configuration and attributes can name commands (filter drivers, hooks, the
// file-system monitor, the pager, diff and merge drivers, credential helpers, transports for a
// lazy fetch); libgit2 starts none of them and these reads never reach a remote. The work tree is
// always the folder that holds ".git": a core.worktree in the configuration is not obeyed, nor an
// inherited GIT_DIR or GIT_WORK_TREE. Nothing is written to the repository. Paths are the raw
// bytes the index and the file system hold (names need not be UTF-8).
class WorkingTree {
public:
    WorkingTree() = delete;

    // libgit2 could not read a repository that is there.
    struct Unreadable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The read passed its bound of time or memory: a FIFO where a repository file should be, a
    // file far larger than any repository needs, an index that claims more than it holds.
    struct Bounded : Unreadable {
        using Unreadable::Unreadable;
    };

    // A path git status reports: its two porcelain letters (index, then work tree; "??" for an
    // untracked file) and the path relative to the folder.
    struct Change {
        std::string letters;
        std::string path;

        bool operator==(const Change&) const = default;
    };

    // What is asked of one read.
    enum Part : unsigned {
        // What `git status --porcelain=v1 --no-renames --untracked-files=all
        // --ignore-submodules=dirty -- .` lists inside the folder: untracked files one by one (a
        // repository nested inside as its folder, "name/"), a submodule by its recorded commit
        // against the one checked out. An untracked folder nested too deep for libgit2 to walk
        // is listed as one entry "name/", with everything that can be listed around it.
        changes = 1,
        // The ignored entries inside the folder that no tracked file is below, as `git ls-files
        // -o -i --exclude-standard --directory` lists them: a folder ignored whole as "name/".
        ignored = 2,
        // The paths of the index inside the folder (each once), submodules included; an entry
        // that is no plain relative path (absolute, with an empty, "." or ".." component, or
        // inside ".git") is left out, as git itself would never write it.
        tracked = 4,
        // The submodules the index records inside the folder.
        submodules = 8,
    };

    struct Reading {
        // The top of the working tree, and the folder relative to it: empty at the top, else
        // ending in "/".
        std::string top;
        std::string prefix;
        std::vector<Change> changes;
        std::vector<std::string> ignored;
        std::vector<std::string> tracked;
        std::vector<std::string> submodules;

        bool operator==(const Reading&) const = default;
    };

    // Every read of a repository is bounded like this unless a caller asks otherwise: as long as
    // a status may take, and far more memory than a repository of a million files needs.
    static BoundedWorker::Limits defaultLimits() { return {}; }

    // The parts asked of the working tree around `folder` (its real place is taken, links
    // resolved, as git does), read in a bounded worker (BoundedWorker): a repository file that
    // blocks its reader or swells it costs the caller no more than the limits. Nothing when no
    // folder on the way up holds ".git" or the folder lies inside ".git". Throws Bounded at the
    // limits, Unreadable when a ".git" is there but libgit2 cannot read it.
    static std::optional<Reading> read(const std::string& folder, unsigned parts,
                                       const BoundedWorker::Limits& limits = defaultLimits());

    // The same read in this process, with no bound: the worker's own side, and the measure of
    // what the bound costs. Never for a repository from outside.
    static std::optional<Reading> readUnbounded(const std::string& folder, unsigned parts);

    // Whether the submodule at `path` (relative to `folder`) is checked out: each folder on the way
    // is a real folder, not a link out of the working tree, and the submodule's ".git" is there.
    static bool checkedOut(const std::string& folder, const std::string& path);
};

}  // namespace brivel
