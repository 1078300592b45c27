/*
 * Judges a path by ownership and permission bits alone, walking from the item up to the root
 * twice: along the path as written and along its resolved form. The kind of the item is looked at
 * last, and a failing lookup counts as a refusal.
 */
#include "BrivelCore/Tools/CodeSignature.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace brivel::CodeSignature {

namespace {

namespace fs = std::filesystem;

bool safeEntry(const fs::path& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return false;
    // A link's own mode means nothing; it can only be replaced through its folder, checked next.
    if (S_ISLNK(status.st_mode)) return true;
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool safeChain(const fs::path& path) {
    for (fs::path current = path;; current = current.parent_path()) {
        if (!safeEntry(current)) return false;
        // The parent of the root is the root itself, so this test ends the walk, after the root
        // has been checked too.
        if (current == current.root_path()) return true;
    }
}

}  // namespace

bool trusted(const fs::path& path, Kind kind) {
    if (!path.is_absolute()) return false;
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error) return false;
    if (!safeChain(path.lexically_normal()) || !safeChain(resolved)) return false;

    struct stat status{};
    if (::stat(resolved.c_str(), &status) != 0) return false;
    if (kind == Kind::bundle) return S_ISDIR(status.st_mode);
    return S_ISREG(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace brivel::CodeSignature
