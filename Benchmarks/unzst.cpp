// unzst [file.zst]: decodes a Zstandard file (or standard input) to standard output with the
// project's own decoder. Exit status 1 with a message on standard error when it is refused.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "BrivelUnzst/unzst.h"

namespace {

int32_t writeOut(void*, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stdout) == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: unzst [file.zst]\n");
        return 2;
    }
    FILE* source = argc == 2 ? std::fopen(argv[1], "rb") : stdin;
    if (source == nullptr) {
        std::fprintf(stderr, "unzst: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string input;
    char buffer[1 << 16];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, source)) > 0;) input.append(buffer, count);
    const bool unread = std::ferror(source);
    if (source != stdin) std::fclose(source);
    if (unread) {
        std::fprintf(stderr, "unzst: cannot read the input\n");
        return 1;
    }
    const int64_t total = unzst(reinterpret_cast<const uint8_t*>(input.data()), input.size(), writeOut, nullptr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "unzst: cannot write the output\n");
        return 1;
    }
    if (total < 0) {
        std::fprintf(stderr, "unzst: the input is not a complete Zstandard stream that this decoder accepts\n");
        return 1;
    }
    return 0;
}
