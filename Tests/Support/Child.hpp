#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace brivel::testing {

// What a body run in a child process of its own gave back, and what the child cost.
struct ChildRun {
    std::string answer;  // what the body returned, or "threw: " and the exception's text
    int status = 0;      // as waitpid tells it
    rusage usage{};      // the child's own, peak resident memory (ru_maxrss, KiB) among it
};

// Runs `body` in a forked child of this process and waits for it. `become`, when given, runs in
// the child first and returns why it failed (then the body does not run), or nothing.
inline ChildRun inChild(const std::function<std::string()>& body,
                        const std::function<std::string()>& become = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no child");
    if (child == 0) {
        ::close(pipe[0]);
        std::string result = become ? become() : std::string();
        if (result.empty()) {
            try {
                result = body();
            } catch (const std::exception& error) {
                result = std::string("threw: ") + error.what();
            }
        }
        for (std::size_t written = 0; written < result.size();) {
            const ssize_t count = ::write(pipe[1], result.data() + written, result.size() - written);
            if (count <= 0) break;
            written += std::size_t(count);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) run.answer.append(buffer, std::size_t(count));
    ::close(pipe[0]);
    while (::wait4(child, &run.status, 0, &run.usage) < 0 && errno == EINTR) {
    }
    return run;
}

}  // namespace brivel::testing
