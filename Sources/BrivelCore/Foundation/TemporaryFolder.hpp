#pragma once

#include <filesystem>
#include <string_view>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Paths.hpp"

namespace brivel {

// A fresh private folder that lives as long as this object: `parent` plus `prefix` followed by a
// new UUID in upper-case text (e.g. "brivel-pack-2F1B…"), created with mode 0700 (the parent must
// exist). It is removed with everything in it when the object ends, by return or by exception.
class TemporaryFolder {
public:
    // `locked`: the owner holds an exclusive flock on the folder for as long as it lives, so that a
    // folder whose lock nobody holds is one whose owner died. It is made and locked as "." plus its
    // name and only then renamed, so that it is never seen unlocked; failures throw
    // std::system_error with the system's error number.
    enum class Hold { none, locked };

    explicit TemporaryFolder(std::string_view prefix,
                             const std::filesystem::path& parent = Paths::temporaryFolder(), Hold hold = Hold::none);
    ~TemporaryFolder();

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty once the folder has been moved to another object.
    const std::filesystem::path& path() const { return path_; }

    // Removes every folder of `parent` named `prefix` and a UUID whose lock is free: what the owner
    // of a locked folder left behind when its process died.
    static void clearAbandoned(std::string_view prefix, const std::filesystem::path& parent);

private:
    void remove() noexcept;

    std::filesystem::path path_;
    FileDescriptor holder_;  // open and locked for Hold::locked
};

}  // namespace brivel
