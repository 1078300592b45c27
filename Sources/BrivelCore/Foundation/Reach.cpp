/*
 * Walks a relative path from an open folder with one `openat` per component and ends with an
 * `fstatat` of the last name. Each folder opened becomes the base for the next step, so no part
 * already walked is looked up again.
 */
#include "BrivelCore/Foundation/Reach.hpp"

#include <fcntl.h>

#include <cerrno>

namespace brivel {

Reached reach(int top, std::string_view path) {
    Reached reached;
    FileDescriptor folder;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
        const std::string part(path.substr(start, slash - start));
        const int base = folder ? folder.get() : top;
        struct stat status;
        if (::fstatat(base, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return reached;
        FileDescriptor inner(::openat(base, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The status read before the open tells of a link; ELOOP tells of one put there between
        // the two calls.
        if (S_ISLNK(status.st_mode) || (!inner && errno == ELOOP)) {
            reached.how = Reached::throughLink;
            reached.link = path.substr(0, slash);
            return reached;
        }
        if (!inner) return reached;  // no folder there now
        folder = std::move(inner);
    }
    reached.name = path.substr(start);
    const int base = folder ? folder.get() : top;
    if (::fstatat(base, reached.name.c_str(), &reached.status, AT_SYMLINK_NOFOLLOW) != 0) return reached;
    reached.how = Reached::found;
    // An entry directly below `top` gets a duplicate, so the result owns its descriptor and the
    // caller keeps its own.
    reached.parent = folder ? std::move(folder) : FileDescriptor(::dup(top));
    return reached;
}

}  // namespace brivel
