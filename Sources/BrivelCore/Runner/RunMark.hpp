#pragma once

#include <filesystem>
#include <optional>

#include "BrivelCore/Foundation/FileDescriptor.hpp"

namespace brivel {

// The mark of one agent run: a file in "Brivel/Runs" under Application Support (or, when that
// cannot be made, under the temporary folder) that every process of the run holds open. The
// run's owner and keeper hold a read lock on one byte of it, the tool's processes one on another
// (`Leftovers::ownerByte`, `toolByte`), so a mark whose first lock nobody holds is that of a run
// whose owner and keeper have both died: the processes that hold it through the tool's lock are
// what that run left behind. One that merely has the file open (a backup, another process's
// look at the marks) is never taken for one of them.
class RunMark {
public:
    // A new mark, or none when no folder for it can be made (the run is then known by its keeper
    // alone).
    static std::optional<RunMark> make();

    // Stops every process left behind by runs whose owner and keeper are gone (those that hold
    // their marks through the tool's lock, and their control groups) and removes those marks.
    // Never fails.
    static void clearAbandoned();

    RunMark(RunMark&&) noexcept = default;
    RunMark& operator=(RunMark&&) noexcept = default;
    // Stops whatever still holds the mark through the tool's lock, then removes it.
    ~RunMark();

    int descriptor() const { return held_.get(); }
    const std::filesystem::path& file() const { return file_; }

private:
    RunMark(std::filesystem::path file, FileDescriptor held) : file_(std::move(file)), held_(std::move(held)) {}

    std::filesystem::path file_;
    FileDescriptor held_;
};

}  // namespace brivel
