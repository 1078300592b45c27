#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::testing {

// The resident memory of this process now, in bytes.
inline std::size_t residentBytes() {
    std::size_t pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu %zu", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Writes the whole text to the descriptor, as far as it takes it.
inline void writeWhole(int descriptor, std::string_view text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count <= 0) break;
        written += std::size_t(count);
    }
}

// What the descriptor gives until its end.
inline std::string readWhole(int descriptor) {
    std::string read;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) read.append(buffer, std::size_t(count));
    return read;
}

// What a body run in a child process of its own gave back, and what the child cost.
struct ChildRun {
    std::string answer;  // what the body returned, or "threw: " and the exception's text
    int status = 0;      // as waitpid tells it
    // How much more was resident at the child's peak (getrusage) than when it started: a child
    // starts as resident as its parent.
    std::size_t peakGrowth = 0;
};

// Runs `body` in a forked child of this process and waits for it.
inline ChildRun inChild(const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no child");
    if (child == 0) {
        ::close(pipe[0]);
        const std::size_t start = residentBytes();
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("threw: ") + error.what();
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
        result = std::to_string(peak > start ? peak - start : 0) + ":" + result;
        writeWhole(pipe[1], result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    const std::string told = readWhole(pipe[0]);
    ::close(pipe[0]);
    ChildRun run;
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    const std::size_t colon = told.find(':');
    if (colon == std::string::npos) throw std::runtime_error("the child ended before it answered");
    run.peakGrowth = std::stoull(told.substr(0, colon));
    run.answer = told.substr(colon + 1);
    return run;
}

}  // namespace brivel::testing
