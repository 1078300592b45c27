#pragma once

#include <string>
#include <string_view>

namespace brivel {

// The name rules that product discovery, product files and initiatives share.
struct ProductFinding {
    // The name folded without regard to case and width, letters and numbers only.
    static std::string key(std::string_view text);
    // Whether the text can be a product name: 2 to 40 characters, a key of 2 or more that is not a
    // generic word, letters, numbers and " .+_-" only, nothing unsafe.
    static bool valid(std::string_view text);
    // Whether the text may hold a secret, an address or an identifier.
    static bool unsafe(std::string_view text);
};

}  // namespace brivel
