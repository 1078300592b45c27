#include "BrivelCore/Foundation/TemporaryFolder.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent)
    : path_(parent / (std::string(prefix) + UUID().text())) {
    Files::createNewFolder(path_);
}

TemporaryFolder::~TemporaryFolder() {
    remove();
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TemporaryFolder::remove() noexcept {
    if (path_.empty()) return;
    // A folder that will not go away is left behind: the work is over, and the caller's own
    // result or error is what matters.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace brivel
