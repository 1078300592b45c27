#pragma once

#include <filesystem>
#include <string_view>

#include "BrivelCore/Foundation/Paths.hpp"

namespace brivel {

// A fresh private folder that lives as long as this object: `parent` plus `prefix` followed by a
// new UUID in upper-case text (e.g. "brivel-pack-2F1B…"), created with mode 0700 (the parent must
// exist). It is removed with everything in it when the object ends, by return or by exception.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix,
                             const std::filesystem::path& parent = Paths::temporaryFolder());
    ~TemporaryFolder();

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty once the folder has been moved to another object.
    const std::filesystem::path& path() const { return path_; }

private:
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace brivel
