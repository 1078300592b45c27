// A Word document's body text, whatever the bytes: a readable text or one of the set refusals.

#include <cstdio>
#include <cstdlib>

#include "BrivelCore/Dispatch/DocxText.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const brivel::Data text = brivel::DocxText::extract(brivel::Data(data, data + size));
        const std::string_view body(reinterpret_cast<const char*>(text.data()), text.size());
        if (body.empty() || !brivel::Text::isValidUTF8(body)) {
            std::fprintf(stderr, "an empty or ill-formed body text\n");
            std::abort();
        }
    } catch (const brivel::ClientError&) {
        // refused with its sentence
    }
    return 0;
}
