#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace brivel {

// The words by which texts are compared: the router's picks, the search query of a message and
// the topics of finished work.
namespace TermSet {

// The most texts whose term sets are kept.
inline constexpr std::size_t cacheLimit = 300;

// The term set of a text: its lower-cased word tokens of 2 to 40 characters that hold a letter
// and are no stop word, plus the fixed terms it contains. Kept in a process-wide cache keyed by
// the exact text; never fails.
std::set<std::string> of(std::string_view text);

// The same, uncached.
std::set<std::string> split(std::string_view text);

}  // namespace TermSet

}  // namespace brivel
