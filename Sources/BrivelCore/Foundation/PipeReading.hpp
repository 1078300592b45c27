#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"

namespace brivel {

// Both ends of a new pipe, closed on exec. Throws std::system_error when none can be made.
struct Pipe {
    Pipe();

    FileDescriptor reading;
    FileDescriptor writing;
};

// How reading a pipe ended.
enum class PipeEnd {
    closed,   // every write end was closed: all was read
    stopped,  // `take` wanted no more
    late,     // the deadline passed first
};

// Reads the pipe end `descriptor` until every write end is closed, handing each piece to `take`,
// which returns false to read no more. Waits in short steps, so that a cancellation (which throws
// CancellationError) or the deadline is seen soon. A failed wait or read throws std::system_error
// saying "cannot wait for <writer>" or "cannot read from <writer>".
PipeEnd readPipe(int descriptor, std::string_view writer, const Cancellation& cancellation,
                 std::optional<std::chrono::steady_clock::time_point> deadline,
                 const std::function<bool(std::string_view piece)>& take);

}  // namespace brivel
