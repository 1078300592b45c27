#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivel {

// Lines cut from bytes that arrive in pieces: each line once its line feed has come, without the
// line feed. Every byte is searched for a line feed once, however many pieces a line arrives in,
// so a long line costs time in proportion to its length.
class LineBuffer {
public:
    void append(std::string_view bytes);
    // The next whole line, or nothing until more bytes come.
    std::optional<std::string> next();
    // What came after the last line feed (the last line of an input that ends without one); the
    // buffer is empty afterwards.
    std::string rest();
    // The bytes held that no line taken so far has used.
    std::size_t size() const { return pending_.size() - start_; }
    // Room for `bytes` held at once, so that a line up to that long is not moved again and again
    // into larger blocks as it arrives (each one left behind in use by the process).
    void reserve(std::size_t bytes) { pending_.reserve(bytes); }

private:
    std::string pending_;
    std::size_t start_ = 0;     // where the next line begins
    std::size_t searched_ = 0;  // no line feed stands between start_ and here
};

}  // namespace brivel
