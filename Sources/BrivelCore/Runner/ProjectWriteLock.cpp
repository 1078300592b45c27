#include "BrivelCore/Runner/ProjectWriteLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Runner/RunMark.hpp"

namespace brivel {

namespace fs = std::filesystem;

fs::path ProjectWriteLock::lockFile(std::string_view directory, const std::optional<fs::path>& root) {
    // The path's bytes as given: two spellings of one folder are two locks, so callers pass the
    // resolved folder path.
    return root.value_or(Paths::applicationSupport()) / "Brivel" / "Locks" /
           ("project-" + Crypto::hexadecimal(Crypto::sha256(directory)) + ".lock");
}

ProjectWriteLock ProjectWriteLock::acquire(std::string_view directory, std::chrono::milliseconds timeout,
                                           const std::optional<fs::path>& root, const Cancellation& cancellation) {
    fs::path file;
    try {
        file = lockFile(directory, root);
        Files::createFolder(file.parent_path());
    } catch (const fs::filesystem_error&) {
        // A caller's own root is the one place it locks in; without one, a user whose data folder
        // cannot be made still locks, in the temporary folder.
        if (root) throw;
        file = lockFile(directory, Paths::temporaryFolder());
        Files::createFolder(file.parent_path());
    }

    FileDescriptor lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) throw ClientError("无法建立项目写入锁。");
    // A run whose owner and keeper both died may have left processes that hold the lock still.
    RunMark::clearAbandoned();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return ProjectWriteLock(lock.release());
        // Whatever the failure, the lock is not ours: it counts as held elsewhere.
        checkCancellation(cancellation);
        if (std::chrono::steady_clock::now() >= deadline) throw ClientError("项目正在被另一位成员写入，请稍后再试。");
        pause(std::chrono::milliseconds(100), cancellation);
    }
}

ProjectWriteLock::ProjectWriteLock(ProjectWriteLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), released_(std::exchange(other.released_, true)) {}

ProjectWriteLock& ProjectWriteLock::operator=(ProjectWriteLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        released_ = std::exchange(other.released_, true);
    }
    return *this;
}

void ProjectWriteLock::release() {
    if (released_) return;
    released_ = true;
    // Only closed, never unlocked: the lock belongs to the open file that the run's processes
    // share, and stays held until the last of them has closed it.
    ::close(descriptor_);
    descriptor_ = -1;
}

}  // namespace brivel
