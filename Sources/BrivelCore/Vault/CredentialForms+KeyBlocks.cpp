// Key blocks: from an opening marker to its closing one, or a body closed by its marker alone.

#include "BrivelCore/Vault/CredentialScan.hpp"

namespace brivel::credentialscan {

std::size_t Scan::bodyStart(std::size_t marker) const {
    const auto blanksBefore = [&](std::size_t at) {
        while (at > floor && isBlank(text.at(at - 1))) --at;
        return at;
    };
    const auto isBodyLine = [&](std::size_t start, std::size_t end, std::size_t least) {
        while (start < end && isBlank(text.at(start))) ++start;
        while (end > start && (isBlank(text.at(end - 1)) || text.at(end - 1) == '\r')) --end;
        if (start == end || end - start < least) return false;
        for (std::size_t index = start; index < end; ++index) {
            if (!isBase64(text.at(index))) return false;
        }
        return true;
    };
    std::size_t start = blanksBefore(marker);
    while (start > floor && isBase64(text.at(start - 1))) --start;
    const std::size_t lineStart = blanksBefore(start);
    if (lineStart > floor && text.at(lineStart - 1) != '\n') return start;
    start = lineStart;
    while (start > floor) {
        const std::size_t lineEnd = start - 1;
        std::size_t previous = lineEnd;
        while (previous > floor && text.at(previous - 1) != '\n') --previous;
        if (!isBodyLine(previous, lineEnd, start == lineStart ? 1 : 16)) break;
        start = previous;
    }
    return start;
}

std::size_t Scan::endOfLineFrom(std::size_t at) const {
    for (; at < text.size(); ++at) {
        if (text.at(at) == '\r' || text.at(at) == '\n') return at;
    }
    return text.size();
}

bool Scan::armourAt(std::size_t at, std::size_t& next) {
    if (text.exactly(at, "-----BEGIN")) {
        const std::size_t close = text.bytes.find("-----END", at + 10);
        const std::size_t end = close == std::string_view::npos ? text.size() : endOfLineFrom(close);
        add(at, end, Kind::key);
        next = end;
        return true;
    }
    if (text.exactly(at, "-----END")) {
        // Lines of the body already taken as tokens go with it: they are looked at again.
        std::vector<Found> taken;
        while (!found.empty() && std::all_of(text.bytes.begin() + static_cast<std::ptrdiff_t>(found.back().start),
                                             text.bytes.begin() + static_cast<std::ptrdiff_t>(found.back().end),
                                             [](char c) { return isBase64(static_cast<unsigned char>(c)); })) {
            taken.push_back(found.back());
            found.pop_back();
        }
        floor = 0;
        for (const Found& each : found) floor = std::max(floor, each.end);
        const std::size_t start = bodyStart(at);
        for (auto each = taken.rbegin(); each != taken.rend(); ++each) {
            if (each->start < start) found.push_back(*each);
        }
        const std::size_t end = endOfLineFrom(at);
        found.push_back({start, end, Kind::key});
        floor = std::max(floor, end);
        next = end;
        return true;
    }
    for (const std::string_view marker : {std::string_view("-----begin"), std::string_view("-----end")}) {
        if (text.has(at, marker)) {
            add(at, at + marker.size(), Kind::other);
            next = at + marker.size();
            return true;
        }
    }
    return false;
}

}  // namespace brivel::credentialscan
