#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// Runs body(0) to body(count - 1) side by side on as many threads as the machine has cores, the
// calling thread among them, taking the indices in order as threads come free, and returns when
// every call has ended. When calls throw, the first failure is rethrown then (the other calls
// still run). `body` must be safe to call from several threads at once.
void concurrentlyForEach(std::size_t count, const std::function<void(std::size_t index)>& body);

// Waits `duration` on the steady clock; a cancellation cuts the wait short and throws
// CancellationError.
void pause(std::chrono::steady_clock::duration duration, const Cancellation& cancellation);

}  // namespace brivel
