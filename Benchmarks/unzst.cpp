// unzst [FILE.zst | -]: decodes a Zstandard file (or standard input) to standard output with the
// project's own decoder. Exit status 1 with a message on standard error when the input is
// refused, 2 for a wrong command line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "BrivelUnzst/unzst.h"

namespace {

constexpr const char* synopsis = "usage: unzst [FILE.zst | -]\n";
constexpr const char* help =
    "\nDecodes a Zstandard file to standard output with the project's own decoder; without FILE\n"
    "or with \"-\", decodes standard input. A file whose name starts with \"-\" is given as ./-name.\n";

// Serves as the decoder's output callback: 0 when fwrite took the whole block, 1 on a short write.
// The context pointer goes unused, and main passes null for it.
int32_t writeOut(void*, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stdout) == count ? 0 : 1;
}

// Returns the exit status 2 itself, so main can end with a single return statement.
int refuse(const std::string& message) {
    std::fprintf(stderr, "unzst: %s\n%s", message.c_str(), synopsis);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = nullptr;  // standard input when absent
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::printf("%s%s", synopsis, help);
            return 0;
        }
        // The size check lets a lone "-" through as a name, while "-x" is refused here.
        if (argument.size() > 1 && argument.starts_with("-")) return refuse("unknown option " + std::string(argument));
        // A "-" given earlier counts as a name too, so "- a.zst" is refused.
        if (name != nullptr) return refuse("more than one file given");
        name = argv[i];
    }
    const bool fromFile = name != nullptr && std::string_view(name) != "-";
    const char* shown = fromFile ? name : "standard input";

    FILE* source = fromFile ? std::fopen(name, "rb") : stdin;
    if (source == nullptr) {
        std::fprintf(stderr, "unzst: cannot open %s: %s\n", shown, std::strerror(errno));
        return 1;
    }
    std::string input;
    char buffer[1 << 16];
    // A count of 0 means either end of input or a read error, so ferror must tell them apart
    // afterwards. The whole input is held in memory before decoding starts.
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, source)) > 0;) input.append(buffer, count);
    // errno is saved before fclose, which may overwrite it.
    const int readError = std::ferror(source) ? errno : 0;
    if (source != stdin) std::fclose(source);
    if (readError != 0) {
        std::fprintf(stderr, "unzst: cannot read %s: %s\n", shown, std::strerror(readError));
        return 1;
    }
    const int64_t total = unzst(reinterpret_cast<const uint8_t*>(input.data()), input.size(), writeOut, nullptr);
    // Buffered output may fail only at this flush. Testing the stream before the decoder's result
    // keeps a failed write from being reported as bad input.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "unzst: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    // Whatever writeOut accepted before the refusal has already gone to standard output.
    if (total < 0) {
        std::fprintf(stderr, "unzst: %s is not a complete Zstandard stream that this decoder accepts\n", shown);
        return 1;
    }
    return 0;
}
