#include "BrivelCore/Foundation/BoundedWorker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/PipeReading.hpp"

namespace brivel::BoundedWorker {

namespace {

// The address space the process holds now, in bytes (0 when it cannot be told).
rlim_t addressSpace() {
    const FileDescriptor statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    char text[64] = {};
    if (!statm || ::read(statm.get(), text, sizeof text - 1) <= 0) return 0;
    return static_cast<rlim_t>(std::strtoull(text, nullptr, 10)) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

void writeAll(int descriptor, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t written = ::write(descriptor, piece.data(), piece.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) ::_exit(3);
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The descriptor the answer goes to once the child has closed the others.
constexpr int answerDescriptor = 3;

// Closes every descriptor but the standard three and `output`, which becomes answerDescriptor.
void keepOnly(int output) {
    if (output != answerDescriptor) {
        if (::dup2(output, answerDescriptor) < 0) ::_exit(3);
        ::close(output);
    }
    ::fcntl(answerDescriptor, F_SETFD, FD_CLOEXEC);
    if (::close_range(answerDescriptor + 1, ~0U, 0) == 0) return;
    // A kernel before 5.9: each possible descriptor in turn.
    rlimit open{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY ? open.rlim_cur : 65536;
    for (rlim_t descriptor = answerDescriptor + 1; descriptor < last; ++descriptor) ::close(static_cast<int>(descriptor));
}

[[noreturn]] void runInChild(const Limits& limits, const std::function<int(const Answer&)>& work, int output) {
    keepOnly(output);
    output = answerDescriptor;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) ::_exit(3);
    // The copy of the parent is already held; the work may add `memory` to it. The sanitizers'
    // own reservations are made at start, so they are part of what is held.
    if (const rlim_t held = addressSpace(); held > 0) {
        const rlimit bound{held + limits.memory, held + limits.memory};
        ::setrlimit(RLIMIT_AS, &bound);
    }
    int status = 1;
    try {
        status = work([output](std::string_view piece) { writeAll(output, piece); });
    } catch (const std::bad_alloc&) {
        status = outOfMemoryStatus;
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

}  // namespace

Result run(std::string_view what, const Limits& limits, const std::function<int(const Answer&)>& work,
           const Cancellation& cancellation) {
    checkCancellation(cancellation);
    Pipe pipe;
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + std::string(what));
    if (child == 0) {
        pipe.reading.reset();
        runInChild(limits, work, pipe.writing.get());
    }
    pipe.writing.reset();  // the child holds the only write end, so its end ends the reading

    bool ended = false;  // reaped
    int status = 0;
    // Whichever way this returns or throws, the child is ended and reaped.
    struct Reaper {
        pid_t child;
        bool& ended;
        int& status;
        ~Reaper() {
            if (ended) return;
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            ended = true;
        }
    } reaper{child, ended, status};

    Result result;
    const PipeEnd end = readPipe(pipe.reading.get(), what, cancellation,
                                 std::chrono::steady_clock::now() + limits.time, [&](std::string_view piece) {
                                     result.answer.append(piece);
                                     return result.answer.size() <= limits.answerBytes;
                                 });
    if (end == PipeEnd::late) {
        result.end = End::late;
        return result;  // the reaper ends the child
    }
    if (end == PipeEnd::stopped) {
        result.answer.resize(limits.answerBytes + 1);
        result.end = End::tooLong;
        return result;
    }
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot reap " + std::string(what));
    }
    ended = true;
    if (WIFSIGNALED(status)) {
        result.end = End::crashed;
        return result;
    }
    result.status = WEXITSTATUS(status);
    result.end = result.status == 0 ? End::done : result.status == outOfMemoryStatus ? End::memory : End::failed;
    return result;
}

}  // namespace brivel::BoundedWorker
