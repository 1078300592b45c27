#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

namespace brivel {

// A failure the user reads word for word: one complete Chinese sentence.
class ClientError : public std::runtime_error {
public:
    explicit ClientError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// Damaged stored data. Carries no details on purpose: the user sees only that the file is damaged.
class CorruptFileError : public std::runtime_error {
public:
    static constexpr int code = 259;
    CorruptFileError() : std::runtime_error("The file couldn’t be opened because it isn’t in the correct format.") {}
};

// A cancelled wait or operation.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Cancellable operations take one of these and check it at every wait.
using Cancellation = std::stop_token;

inline void checkCancellation(const Cancellation& cancellation) {
    if (cancellation.stop_requested()) throw CancellationError();
}

}  // namespace brivel
