#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Bitmap.hpp"

namespace brivel::ImageFeatures {

// A small description of a picture's look: the mean colour of each cell of an 8 × 8 grid, each
// component 0 to 1. Pictures alike in layout and colour have prints near each other.
struct FeaturePrint {
    std::vector<float> values;  // 8 × 8 × 3
};

// Throws std::invalid_argument for an empty bitmap.
FeaturePrint featurePrint(const Bitmap& bitmap);
// The Euclidean distance between two prints; none when they are not of one form.
std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b);
// The picture's colour names ("red", "green", "blue", "white", "black", …), most of the picture
// first; names covering under 2 % of it are left out.
std::vector<std::string> classify(const Bitmap& bitmap);

}  // namespace brivel::ImageFeatures
