#pragma once

#include <unistd.h>

#include <utility>

namespace brivel {

// Owns one open POSIX descriptor and closes it when it ends. -1 stands for none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

    // Gives up ownership without closing.
    int release() { return std::exchange(descriptor_, -1); }

    // Closes now and reports the result, for writers that must know their data reached the file.
    int close() { return ::close(release()); }

    // Closes the descriptor held (a failed close of a descriptor that is let go anyway has
    // nothing left to undo) and takes `descriptor` instead.
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

}  // namespace brivel
