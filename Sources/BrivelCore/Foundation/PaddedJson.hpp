#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

namespace brivel {

// The bytes simdjson reads a text from, which must be followed by SIMDJSON_PADDING readable bytes:
// the text in place when `readable` bytes from its start may be read (the rest of a mapped file or
// of a tool's output), else a padded copy in `buffer`.
struct PaddedJson {
    const char* bytes;
    std::size_t capacity;

    PaddedJson(std::string_view text, std::size_t readable, std::string& buffer)
        : bytes(text.data()), capacity(readable) {
        if (readable >= text.size() + simdjson::SIMDJSON_PADDING) return;
        buffer.assign(text);
        buffer.append(simdjson::SIMDJSON_PADDING, ' ');
        bytes = buffer.data();
        capacity = buffer.size();
    }
};

}  // namespace brivel
