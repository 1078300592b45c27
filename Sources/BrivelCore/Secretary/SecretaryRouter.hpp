#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace brivel {

// The group chat's rule-based router.
class SecretaryRouter {
public:
    // The most texts whose term sets are kept.
    static constexpr std::size_t termCacheLimit = 300;

    // The term set of a text: its lower-cased word tokens of 2 to 40 characters that hold a
    // letter and are no stop word, plus the fixed terms it contains. Kept in a process-wide
    // cache keyed by the exact text; never fails.
    static std::set<std::string> terms(std::string_view text);

private:
    // The same, uncached.
    static std::set<std::string> split(std::string_view text);
};

}  // namespace brivel
