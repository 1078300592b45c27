// The history line readers: the line scanner over any buffer, each line read as a message of
// every tool's format, and the Cursor timestamp.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "BrivelCore/History/ToolHistory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using brivel::ToolHistory;
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    // The scanner's lines are where it says they are.
    ToolHistory::lines(buffer, 0, [&](std::string_view line, std::int64_t offset) {
        if (offset < 0 || std::size_t(offset) + line.size() > buffer.size() ||
            buffer.substr(std::size_t(offset), line.size()) != line) {
            std::fprintf(stderr, "a line that is not where the scanner says\n");
            std::abort();
        }
    });
    // Every line read in every format, whether or not the scanner would pass it on.
    for (std::size_t start = 0; start <= buffer.size();) {
        const std::size_t end = std::min(buffer.find('\n', start), buffer.size());
        const std::string_view line = buffer.substr(start, end - start);
        for (const brivel::Engine engine : brivel::allEngines) {
            for (const bool interim : {false, true}) (void)ToolHistory::message(line, engine, interim);
        }
        start = end + 1;
    }
    // The Cursor timestamp is read from a tag's text: one line at most.
    const std::string_view first = buffer.substr(0, std::min<std::size_t>(buffer.find('\n'), 200));
    (void)ToolHistory::cursorDate(first);
    (void)ToolHistory::visible(first);
    return 0;
}
