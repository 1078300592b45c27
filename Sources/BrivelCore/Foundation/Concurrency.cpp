#include "BrivelCore/Foundation/Concurrency.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brivel {

void pause(std::chrono::steady_clock::duration duration, const Cancellation& cancellation) {
    // Nothing ever notifies the condition: only the stop request ends the wait early.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, cancellation, duration, [] { return false; });
    checkCancellation(cancellation);
}

void concurrentlyForEach(std::size_t count, const std::function<void(std::size_t index)>& body) {
    const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < count;) {
            try {
                body(index);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(work);
        work();
    }  // the threads are joined here
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brivel
