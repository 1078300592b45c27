#include "BrivelCore/Projects/FileSnapshot.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace brivel {

namespace {

std::string stamp(const std::string& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return "-";
    return std::to_string(status.st_size) + "." + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

}  // namespace

std::optional<FileSnapshot> FileSnapshot::capture(const std::string& folder) { return read(folder); }

std::optional<FileSnapshot> FileSnapshot::read(const std::string& folder, int depth) {
    try {
        const auto tree = WorkingTree::read(folder, WorkingTree::changes | WorkingTree::submodules);
        if (!tree) return std::nullopt;
        if (depth > 0 && !tree->prefix.empty()) return std::nullopt;  // a submodule not checked out
        FileSnapshot snapshot;
        for (const WorkingTree::Change& change : tree->changes)
            snapshot.entries[change.path] = change.letters + stamp(folder + "/" + change.path);
        addSubmodules(snapshot, folder, *tree, depth);
        return snapshot;
    } catch (const WorkingTree::Unreadable&) {
        // A repository that cannot be read, or whose reading passed its bound: no comparison.
        return std::nullopt;
    }
}

void FileSnapshot::addSubmodules(FileSnapshot& snapshot, const std::string& folder, const WorkingTree::Reading& tree,
                                 int depth) {
    // Deeper than this, submodules of submodules are compared by their commits only.
    constexpr int depthLimit = 8;
    if (depth >= depthLimit) return;
    // A working tree without .gitmodules at its top has no submodules to look into.
    struct stat status {};
    if (::lstat((tree.top + "/.gitmodules").c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;

    for (const std::string& path : tree.submodules) {
        if (!WorkingTree::checkedOut(folder, path)) continue;
        const auto inner = read(folder + "/" + path, depth + 1);
        if (!inner) continue;  // unreadable: its commit alone shows above
        for (const auto& [key, entry] : inner->entries) snapshot.entries[path + "/" + key] = entry;
    }
}

std::vector<std::string> FileSnapshot::changes(const FileSnapshot& to) const {
    std::vector<std::string> changed;
    for (const auto& [path, entry] : entries) {
        const auto other = to.entries.find(path);
        if (other == to.entries.end() || other->second != entry) changed.push_back(path);
    }
    for (const auto& [path, entry] : to.entries)
        if (!entries.contains(path)) changed.push_back(path);
    std::sort(changed.begin(), changed.end());
    return changed;
}

}  // namespace brivel
