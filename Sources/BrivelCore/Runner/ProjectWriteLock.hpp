#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// Only one writing agent run at a time per project folder, across this user's processes: an
// exclusive flock on "Brivel/Locks/project-<SHA-256 of the folder path>.lock" under Application
// Support. The lock is given up by `release()` or when the object ends; the system drops it too
// when the process ends and nothing else holds its descriptor (an agent run passes it to its
// tool's tree and keeper, which hold it until that tree is gone), so a crash never leaves a
// project locked for longer than its run lasts.
class ProjectWriteLock {
public:
    // Tries at once, then every 0.1 s until `timeout`; any failed attempt counts as the lock held
    // elsewhere. Refusals: ClientError "无法建立项目写入锁。" when the lock file cannot be opened,
    // "项目正在被另一位成员写入，请稍后再试。" when the lock is still held at the deadline. The lock
    // folder is "Brivel/Locks" (mode 0700) under `root`, or under Application Support and, when
    // that cannot be made, under the temporary folder; a folder that cannot be made throws its
    // filesystem_error (with a `root`, or when the temporary one fails too). Cancellation throws
    // CancellationError within 0.1 s. What runs whose owner and keeper died left behind is stopped
    // first (`RunMark::clearAbandoned`).
    static ProjectWriteLock acquire(std::string_view directory, std::chrono::milliseconds timeout,
                                    const std::optional<std::filesystem::path>& root = std::nullopt,
                                    const Cancellation& cancellation = {});

    // The lock file of `directory` under `root`, or under Application Support (its first place).
    static std::filesystem::path lockFile(std::string_view directory, const std::optional<std::filesystem::path>& root = std::nullopt);

    ProjectWriteLock(ProjectWriteLock&& other) noexcept;
    ProjectWriteLock& operator=(ProjectWriteLock&& other) noexcept;
    ProjectWriteLock(const ProjectWriteLock&) = delete;
    ProjectWriteLock& operator=(const ProjectWriteLock&) = delete;
    ~ProjectWriteLock() { release(); }

    int descriptor() const { return descriptor_; }
    // Closes once; later calls do nothing. The lock is free once no process of the run that holds
    // it is left (each holds the same open file), so a helper of the run never writes unlocked.
    void release();

private:
    explicit ProjectWriteLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
    bool released_ = false;
};

}  // namespace brivel
