#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brivel {

// A folder of a git working tree, read in this process with libgit2 and never by starting git.
// A repository's own configuration and attributes can name commands (filter drivers, hooks, the
// file-system monitor, the pager, diff and merge drivers, credential helpers, transports for a
// lazy fetch); libgit2 starts none of them and these reads never reach a remote. The work tree is
// always the folder that holds ".git": a core.worktree in the configuration is not obeyed, nor an
// inherited GIT_DIR or GIT_WORK_TREE. Nothing is written to the repository. Paths are the raw
// bytes the index and the file system hold (names need not be UTF-8).
class WorkingTree {
public:
    // libgit2 could not read a repository that is there.
    struct Unreadable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // A path git status reports: its two porcelain letters (index, then work tree; "??" for an
    // untracked file) and the path relative to the folder.
    struct Change {
        std::string letters;
        std::string path;
    };

    // The working tree around `folder` (its real place is taken, links resolved, as git does), or
    // nothing when no folder on the way up holds ".git" or the folder lies inside ".git". Throws
    // Unreadable when a ".git" is there but libgit2 cannot open it.
    static std::optional<WorkingTree> open(const std::string& folder);

    WorkingTree(WorkingTree&&) noexcept;
    WorkingTree& operator=(WorkingTree&&) noexcept;
    ~WorkingTree();

    // The top of the working tree, and the folder relative to it: empty at the top, else ending
    // in "/".
    const std::string& top() const { return top_; }
    const std::string& prefix() const { return prefix_; }

    // What `git status --porcelain=v1 --no-renames --untracked-files=all --ignore-submodules=dirty
    // -- .` lists inside the folder: untracked files one by one (a repository nested inside as its
    // folder, "name/"), a submodule by its recorded commit against the one checked out. Throws
    // Unreadable.
    std::vector<Change> changes() const;
    // The ignored entries inside the folder that no tracked file is below, as `git ls-files -o -i
    // --exclude-standard --directory` lists them: a folder ignored whole as "name/". Throws
    // Unreadable.
    std::vector<std::string> ignored() const;
    // The paths of the index inside the folder (each once), submodules included. Throws Unreadable.
    std::vector<std::string> tracked() const;
    // The submodules the index records inside the folder.
    std::vector<std::string> submodules() const;
    // Whether the submodule at `path` (relative to `folder`) is checked out: each folder on the way
    // is a real folder, not a link out of the working tree, and the submodule's ".git" is there.
    static bool checkedOut(const std::string& folder, const std::string& path);

private:
    struct Repository;
    WorkingTree(std::unique_ptr<Repository> repository, std::string top, std::string prefix);

    std::unique_ptr<Repository> repository_;
    std::string top_;
    std::string prefix_;
};

}  // namespace brivel
