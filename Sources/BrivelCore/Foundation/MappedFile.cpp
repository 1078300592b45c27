#include "BrivelCore/Foundation/MappedFile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace brivel {

namespace {

// The live mappings, read by the fault handler without locks: a slot is claimed by swapping its
// length from 0, and its start is set before its length is published.
struct Slot {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> taken{false};
};
constexpr std::size_t slotCount = 256;
std::array<Slot, slotCount> slots;
struct sigaction previous {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (const Slot& slot : slots) {
        const std::size_t length = slot.length.load(std::memory_order_acquire);
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        if (length == 0 || address < start || address - start >= length) continue;
        // The file shrank under the map: put a zero page where the vanished one was.
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* at = reinterpret_cast<void*>(address & ~(page - 1));
        const int saved = errno;
        const void* replaced = ::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = saved;
        if (replaced != MAP_FAILED) return;
        break;
    }
    // Not ours: whoever handled the signal before handles it now.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);  // the fault happens again on return and ends the process
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous);
    });
}

int claimSlot(const void* data, std::size_t size) {
    for (std::size_t i = 0; i < slotCount; ++i) {
        bool expected = false;
        if (!slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        slots[i].start.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        slots[i].length.store(size, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return;
    open(descriptor, 0, std::string::npos);
    ::close(descriptor);
}

MappedFile::MappedFile(int descriptor, std::size_t offset, std::size_t most) { open(descriptor, offset, most); }

void MappedFile::open(int descriptor, std::size_t offset, std::size_t most) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
    const auto end = static_cast<std::size_t>(status.st_size);
    if (end <= offset) {
        readable_ = true;  // nothing to map: an empty file is read as no bytes
        return;
    }
    const std::size_t size = std::min(end - offset, most);
    installHandler();
    // A map starts at a page: the bytes before `offset` on its first page are mapped but not shown.
    const std::size_t skipped = offset % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, size + skipped, PROT_READ, MAP_PRIVATE, descriptor, static_cast<off_t>(offset - skipped));
    if (mapped != MAP_FAILED) {
        slot_ = claimSlot(mapped, size + skipped);
        if (slot_ >= 0) {
            data_ = static_cast<const char*>(mapped) + skipped;
            size_ = size;
            map_ = mapped;
            mapSize_ = size + skipped;
            mapped_ = true;
            readable_ = true;
            return;
        }
        ::munmap(mapped, size + skipped);
    }
    // No slot (or no map): read the bytes instead, up to the size seen at the open.
    try {
        copy_.resize(size);
    } catch (const std::bad_alloc&) {
        return;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, copy_.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            copy_.clear();
            return;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    copy_.resize(done);
    data_ = copy_.data();
    size_ = copy_.size();
    readable_ = true;
}

MappedFile::~MappedFile() {
    if (!mapped_) return;
    Slot& slot = slots[static_cast<std::size_t>(slot_)];
    slot.length.store(0, std::memory_order_release);
    slot.start.store(0, std::memory_order_release);
    ::munmap(map_, mapSize_);
    slot.taken.store(false, std::memory_order_release);
}

}  // namespace brivel
