#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "BrivelCore/Foundation/FileDescriptor.hpp"

namespace brivel {

// An entry below an open folder, reached from that folder one component at a time without
// following a link on the way: a folder of the path that has become a link (out of the folder,
// or to anywhere) never leads elsewhere. `openat` with O_NOFOLLOW refuses a link only in the
// last component of what it is given.
struct Reached {
    enum How { found, gone, throughLink } how = gone;
    FileDescriptor parent;  // the folder holding the entry, when found
    std::string name;       // its last component
    struct stat status {};  // the entry itself, not followed, when found
    std::string link;       // the link met on the way, relative to the top
};

// Reaches `path` ("a/b/c", relative) below the open folder `top`. An entry that is not there, or
// a component that is no folder, is gone.
Reached reach(int top, std::string_view path);

}  // namespace brivel
