// The Json reader on any text. What it accepts must be written and read back equal, in every
// written form; an atom at the top must be the whole text.

#include <algorithm>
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
    // An atom alone is the whole text but for blanks around it (and a byte order mark).
    if (value.isBool() || value.isNull()) {
        std::string_view atom = text;
        if (atom.starts_with("\xEF\xBB\xBF")) atom.remove_prefix(3);
        atom.remove_prefix(std::min(atom.find_first_not_of(" \t\n\r"), atom.size()));
        atom = atom.substr(0, atom.find_last_not_of(" \t\n\r") + 1);
        if (atom != value.write()) {
            std::fprintf(stderr, "read as %s\n", value.write().c_str());
            std::abort();
        }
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
