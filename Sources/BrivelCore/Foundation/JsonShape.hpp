#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// The members a reader keeps of the objects in a text: those named, each with the shape of its
// value (none: the whole value). The others are read and checked as strictly, but not kept. The
// elements of an array take the array's shape.
struct JsonShape {
    std::vector<std::pair<std::string_view, const JsonShape*>> members;
};

// Json::parse keeping only the members of `shape`: a reader that wants a few values of a large
// text does not copy the rest. Throws DecodingError for the same texts.
Json parseShaped(std::string_view text, const JsonShape& shape);

}  // namespace brivel
