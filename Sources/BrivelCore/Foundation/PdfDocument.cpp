#include "BrivelCore/Foundation/PdfDocument.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <mutex>
#include <system_error>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/PipeReading.hpp"

namespace brivel {

struct PdfDocument::Storage {
    Data data;  // poppler reads the bytes in place for as long as the document lives
    std::unique_ptr<poppler::document> document;
};

namespace {

void quietly(const std::string&, void*) {
    // Damaged files make poppler talk on standard error; the caller learns of failures from results.
}

// The child's side of boundedText: every byte written in full, or the child ends.
void writeAll(int descriptor, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) ::_exit(3);
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The address space the process holds now, in bytes (0 when it cannot be told).
rlim_t addressSpace() {
    const FileDescriptor statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    char text[64] = {};
    if (!statm || ::read(statm.get(), text, sizeof text - 1) <= 0) return 0;
    return static_cast<rlim_t>(std::strtoull(text, nullptr, 10)) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void readInChild(const Data& data, int pageLimit, int output) {
    // Ends with the parent, whatever becomes of it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) ::_exit(3);
    if (!sanitized) {
        // What poppler inflates is held in memory: at most 1 GiB more than the copy of the parent
        // holds already. (The sanitizers reserve far more address space than that.)
        if (const rlim_t held = addressSpace(); held > 0) {
            const rlimit memory{held + (rlim_t{1} << 30), held + (rlim_t{1} << 30)};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    }
    try {
        const auto document = PdfDocument::open(data);
        if (!document || document->locked() || document->pages() > pageLimit) ::_exit(1);
        const std::optional<std::string> text = document->text();
        if (!text) ::_exit(1);
        writeAll(output, text->data(), text->size());
    } catch (...) {
        ::_exit(1);  // out of memory, most likely
    }
    ::_exit(0);
}

}  // namespace

std::optional<PdfDocument> PdfDocument::open(Data data) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quietly, nullptr); });
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    auto storage = std::make_unique<Storage>();
    storage->data = std::move(data);
    storage->document.reset(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(storage->data.data()), static_cast<int>(storage->data.size())));
    if (!storage->document) return std::nullopt;
    return PdfDocument(std::move(storage));
}

PdfDocument::PdfDocument(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

bool PdfDocument::locked() const { return storage_->document->is_locked(); }

int PdfDocument::pages() const { return storage_->document->pages(); }

std::optional<std::string> PdfDocument::text() const {
    std::string text;
    const int count = pages();
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<poppler::page> page(storage_->document->create_page(index));
        if (!page) return std::nullopt;
        const poppler::byte_array utf8 = page->text().to_utf8();
        if (index > 0) text += '\n';
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

std::optional<std::string> PdfDocument::boundedText(const Data& data, const Limits& limits,
                                                   const Cancellation& cancellation) {
    checkCancellation(cancellation);
    Pipe pipe;
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot start the PDF reader");
    if (child == 0) {
        pipe.reading.reset();
        readInChild(data, limits.pages, pipe.writing.get());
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

    std::string text;
    const PipeEnd end = readPipe(pipe.reading.get(), "the PDF reader", cancellation,
                                 std::chrono::steady_clock::now() + limits.time, [&](std::string_view piece) {
                                     text.append(piece);
                                     return text.size() <= limits.textBytes;
                                 });
    if (end == PipeEnd::late) return std::nullopt;  // the reaper ends the child
    if (end == PipeEnd::stopped) {
        text.resize(limits.textBytes + 1);
        return text;
    }
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot reap the PDF reader");
    }
    ended = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace brivel
