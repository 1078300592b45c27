// The Json reader on any text. What it accepts must be written and read back equal, in every
// written form.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using brivel::Json;
    using brivel::JsonStyle;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = Json::parse(text);
    } catch (const brivel::DecodingError&) {
        return 0;
    }
    for (const JsonStyle style : {JsonStyle::encoder, JsonStyle::sortedEncoder, JsonStyle::sortedPlain,
                                  JsonStyle::serializer}) {
        const std::string written = value.write(style);
        if (Json::parse(written) != value || Json::parse(value.writePretty(style)) != value) {
            std::fprintf(stderr, "did not read back: %s\n", written.c_str());
            std::abort();
        }
    }
    return 0;
}
