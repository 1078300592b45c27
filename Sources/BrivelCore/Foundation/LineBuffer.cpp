#include "BrivelCore/Foundation/LineBuffer.hpp"

#include <algorithm>

namespace brivel {

void LineBuffer::append(std::string_view bytes) {
    // The lines already taken go first; what stays is part of one line, moved once.
    if (start_ > 0) {
        pending_.erase(0, start_);
        searched_ -= start_;
        start_ = 0;
    }
    pending_.append(bytes);
}

std::optional<std::string> LineBuffer::next() {
    const std::size_t feed = pending_.find('\n', std::max(start_, searched_));
    if (feed == std::string::npos) {
        searched_ = pending_.size();
        return std::nullopt;
    }
    std::string line = pending_.substr(start_, feed - start_);
    start_ = searched_ = feed + 1;
    return line;
}

std::string LineBuffer::rest() {
    std::string left = pending_.substr(start_);
    pending_.clear();
    start_ = searched_ = 0;
    return left;
}

}  // namespace brivel
