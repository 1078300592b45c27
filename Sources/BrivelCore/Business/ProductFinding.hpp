#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ProductSignal.hpp"

namespace brivel {

// A candidate product name with the signals that mention it, and the name rules that product
// discovery, product files and initiatives share.
struct ProductFinding {
    std::string name;
    std::vector<ProductSignal> signals;  // in signal order (see ProductDiscovery)

    // The key of the name.
    std::string id() const { return key(name); }

    // The name folded without regard to case and width, letters and numbers only.
    static std::string key(std::string_view text);
    // Whether the text can be a product name: 2 to 40 characters, a key of 2 or more that is not a
    // generic word, letters, numbers and " .+_-" only, nothing unsafe.
    static bool valid(std::string_view text);
    // Whether the text may hold a secret, an address or an identifier.
    static bool unsafe(std::string_view text);

    bool operator==(const ProductFinding&) const = default;
};

}  // namespace brivel
