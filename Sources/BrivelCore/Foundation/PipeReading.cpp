#include "BrivelCore/Foundation/PipeReading.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace brivel {

Pipe::Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    reading.reset(ends[0]);
    writing.reset(ends[1]);
}

PipeEnd readPipe(int descriptor, std::string_view writer, const Cancellation& cancellation,
                 std::optional<std::chrono::steady_clock::time_point> deadline,
                 const std::function<bool(std::string_view piece)>& take) {
    constexpr int step = 20;  // milliseconds
    char buffer[65'536];
    while (true) {
        checkCancellation(cancellation);
        int wait = step;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return PipeEnd::late;
            wait = static_cast<int>(std::min<std::int64_t>(left.count(), step)) + 1;
        }
        pollfd ready{descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for " + std::string(writer));
        }
        if (polled <= 0) continue;
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read from " + std::string(writer));
        }
        if (count == 0) return PipeEnd::closed;
        if (!take(std::string_view(buffer, static_cast<std::size_t>(count)))) return PipeEnd::stopped;
    }
}

}  // namespace brivel
