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
//
// The child is a fork of a threaded process that runs library code (libgit2, poppler) without
// exec. It holds only the thread that called `run`: a lock another thread held at the fork stays
// held in the child for ever (the deadline ends such a child), and state other threads were
// changing is seen half-changed, so the work reads only what its caller prepared before calling.
// Right after the fork the child closes every descriptor but the standard three and its answer's
// pipe: it holds no write end of another worker's pipe (whose reader would wait for this child
// to end) and no lock or file of the parent's. The work must open what it reads itself.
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
    failed,    // it returned another status, or threw something other than std::bad_alloc
    memory,    // it ran out of the memory it may hold (std::bad_alloc, or the work said so)
    crashed,   // it ended by a signal of its own (a fault in the library it ran)
    late,      // the time was up first
    tooLong,   // the answer grew past its bound; what was read is kept, cut to answerBytes + 1
};

// The status a work returns to say that it stopped at the memory bound (a library that reports
// an allocation or a mapping that failed instead of throwing); the work's own statuses are others.
inline constexpr int outOfMemoryStatus = 125;

struct Result {
    End end = End::failed;
    int status = -1;  // the work's own status, when it returned one
    std::string answer;
};

// Writes a piece of the answer, in full (a child whose parent stopped listening ends).
using Answer = std::function<void(std::string_view piece)>;

// Runs `work` in a forked child and waits for it; `what` names it in errors of the system
// ("cannot start <what>"). The child ends with the parent, whatever becomes of it, and never
// returns into the caller's code: an exception out of `work` ends it as failed (as memory for
// std::bad_alloc). Throws
// CancellationError on cancellation and std::system_error when no child can be started.
Result run(std::string_view what, const Limits& limits, const std::function<int(const Answer& answer)>& work,
           const Cancellation& cancellation = {});

}  // namespace BoundedWorker

}  // namespace brivel
