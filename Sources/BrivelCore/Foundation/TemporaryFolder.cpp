/*
 * Creates uniquely named folders that are deleted with their owner, and sweeps up those whose
 * owner died. A held folder carries an flock for its whole life; the system drops it when the
 * process ends, which is how clearAbandoned tells a leftover from a folder in use.
 */
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent, Hold hold) {
    const std::string name = std::string(prefix) + UUID().text();
    if (hold == Hold::none) {
        path_ = parent / name;
        Files::createNewFolder(path_);
        return;
    }
    // The leading dot hides the folder from clearAbandoned until it is locked. The lock belongs to
    // the open descriptor, not the name, so it survives the rename.
    const std::filesystem::path staging = parent / ("." + name);
    if (::mkdir(staging.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), "mkdir");
    holder_.reset(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::filesystem::path named = parent / name;
    if (!holder_ || ::flock(holder_.get(), LOCK_EX) != 0 || ::rename(staging.c_str(), named.c_str()) != 0) {
        // Saved first, as rmdir may overwrite errno.
        const int error = errno;
        ::rmdir(staging.c_str());
        throw std::system_error(error, std::generic_category(), "run folder");
    }
    path_ = named;
}

void TemporaryFolder::clearAbandoned(std::string_view prefix, const std::filesystem::path& parent) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // With prefix "run-", "run-notes" is skipped because "notes" is no UUID.
        if (!name.starts_with(prefix) || !UUID::parse(name.substr(prefix.size()))) continue;
        const FileDescriptor folder(::open(entry->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Fails at once while an owner holds the lock. Folders made with Hold::none have no such
        // protection.
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

TemporaryFolder::~TemporaryFolder() {
    remove();
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), holder_(std::move(other.holder_)) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        // A moved-from path is unspecified, so it is emptied explicitly; remove() takes empty as
        // owning nothing.
        path_ = std::exchange(other.path_, {});
        holder_ = std::move(other.holder_);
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
    // Unlocked only once the folder is gone, so that no one clears it under its owner.
    holder_.reset();
}

}  // namespace brivel
