// A PDF's text as attachments read it: in the bounded child, whatever the bytes. A document that
// keeps poppler busy is stopped at its bound, so no unit may be slow here.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BrivelCore/Foundation/PdfDocument.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono_literals;
    const brivel::Data bytes(data, data + size);
    brivel::PdfDocument::Limits limits;
    limits.time = 1s;
    limits.textBytes = 65'536;
    const auto text = brivel::PdfDocument::boundedText(bytes, limits);
    if (text && text->size() > limits.textBytes + 1) {
        std::fprintf(stderr, "a text past its bound\n");
        std::abort();
    }
    return 0;
}
