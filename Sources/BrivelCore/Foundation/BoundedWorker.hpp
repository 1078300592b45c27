#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// Work on something from outside whose cost grows with what the input asks, not with its size,
// and that offers no bound of its own: a library reading a document, a repository's files (a
// FIFO blocks its reader for ever, a sparse file costs no disk and all memory). A thread cannot
// be stopped, so the work runs in a forked child with an address-space limit, which the parent
// ends when its time is up, when its answer grows too long or on cancellation.
namespace BoundedWorker {

struct Limits {
    std::chrono::milliseconds time{10'000};
    // What the child may hold beyond the copy of the parent it starts with.
    std::size_t memory = std::size_t{1} << 30;
    // The longest answer taken; past it the child is ended.
    std::size_t answerBytes = std::size_t{64} << 20;
};

enum class End {
    done,      // the work returned 0; the answer is whole
    failed,    // it returned another status, or ended by a signal (out of memory, most likely)
    late,      // the time was up first
    tooLong,   // the answer grew past its bound; what was read is kept, cut to answerBytes + 1
};

struct Result {
    End end = End::failed;
    int status = -1;  // the work's own status, when it returned one
    std::string answer;
};

// Writes a piece of the answer, in full (a child whose parent stopped listening ends).
using Answer = std::function<void(std::string_view piece)>;

// Runs `work` in a forked child and waits for it; `what` names it in errors of the system
// ("cannot start <what>"). The child ends with the parent, whatever becomes of it, and never
// returns into the caller's code: an exception out of `work` ends it as failed. Throws
// CancellationError on cancellation and std::system_error when no child can be started.
Result run(std::string_view what, const Limits& limits, const std::function<int(const Answer& answer)>& work,
           const Cancellation& cancellation = {});

}  // namespace BoundedWorker

}  // namespace brivel
