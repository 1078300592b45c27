#pragma once

#include <filesystem>

// What stands for a static code-signature check on Linux, which has no code signatures: as ssh
// does with its keys, a program is trusted only where no one but root and the current user can
// have changed it. The item itself and every folder above it (on the path as given and on the
// path with symbolic links resolved) must belong to root or the current user and be writable by
// neither group nor others. Nothing of the item's content or identity is verified.
namespace brivel::CodeSignature {

enum class Kind {
    bundle,   // an app bundle: a folder
    program,  // a regular file with an execute permission
};

bool trusted(const std::filesystem::path& path, Kind kind);

}  // namespace brivel::CodeSignature
