/*
 * Reduces an RGBA bitmap to two coarse summaries taken straight from its pixels: a grid of mean
 * colours that can be compared by distance, and a ranked list of colour names. Both make one pass
 * over the bitmap and ignore the fourth byte of a pixel. Nothing is kept between calls.
 */
#include "BrivelCore/Foundation/ImageFeatures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace brivel::ImageFeatures {

namespace {

constexpr int grid = 8;

// The colour name of one pixel by its hue, saturation and value.
int colourIndex(int r, int g, int b) {
    const int maximum = std::max({r, g, b});
    const int minimum = std::min({r, g, b});
    const double value = maximum / 255.0;
    // A maximum of 0 would be a division by zero, so pure black gets saturation 0.
    const double saturation = maximum == 0 ? 0 : double(maximum - minimum) / maximum;
    if (value < 0.2) return 0;                        // black
    if (saturation < 0.2) return value > 0.8 ? 1 : 2;  // white, gray
    double hue = 0;
    // Not 0 here: equal components have saturation 0 and have already returned.
    const double delta = maximum - minimum;
    if (maximum == r) hue = std::fmod((g - b) / delta, 6.0);
    else if (maximum == g) hue = (b - r) / delta + 2;
    else hue = (r - g) / delta + 4;
    hue *= 60;
    // A red with more blue than green gives a negative hue: (255, 0, 128) yields about -30, wraps
    // to 330 and is pink.
    if (hue < 0) hue += 360;
    if (hue < 15 || hue >= 345) return 3;  // red
    if (hue < 45) return 4;                // orange
    if (hue < 70) return 5;                // yellow
    if (hue < 165) return 6;               // green
    if (hue < 200) return 7;               // cyan
    if (hue < 260) return 8;               // blue
    if (hue < 300) return 9;               // purple
    return 10;                             // pink
}

// Indexed by the result of colourIndex, so the order must match its return values.
constexpr std::array<const char*, 11> colourNames{"black", "white", "gray",  "red",    "orange", "yellow",
                                                  "green", "cyan",  "blue",  "purple", "pink"};

}  // namespace

FeaturePrint featurePrint(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) throw std::invalid_argument("empty picture");
    FeaturePrint print;
    print.values.assign(grid * grid * 3, 0);
    std::vector<int> counts(grid * grid, 0);
    for (int y = 0; y < bitmap.height; ++y) {
        const int row = y * grid / bitmap.height;
        for (int x = 0; x < bitmap.width; ++x) {
            // Integer scaling keeps the column within 0 to 7; a picture 4 pixels wide fills only
            // columns 0, 2, 4 and 6.
            const int cell = row * grid + x * grid / bitmap.width;
            const std::uint8_t* pixel = &bitmap.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
            for (int c = 0; c < 3; ++c) print.values[cell * 3 + c] += pixel[c];
            ++counts[cell];
        }
    }
    for (int cell = 0; cell < grid * grid; ++cell) {
        for (int c = 0; c < 3; ++c) {
            float& value = print.values[cell * 3 + c];
            // A cell that no pixel fell into stays 0, the same as a black one.
            value = counts[cell] == 0 ? 0 : value / (255.0f * counts[cell]);
        }
    }
    return print;
}

std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b) {
    if (a.values.size() != b.values.size() || a.values.empty()) return std::nullopt;
    float sum = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) sum += (a.values[i] - b.values[i]) * (a.values[i] - b.values[i]);
    return std::sqrt(sum);
}

std::vector<std::string> classify(const Bitmap& bitmap) {
    std::array<std::size_t, colourNames.size()> counts{};
    const std::size_t pixels = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* pixel = &bitmap.rgba[i * 4];
        ++counts[colourIndex(pixel[0], pixel[1], pixel[2])];
    }
    std::vector<std::size_t> ranked(colourNames.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    // Stable, so colours with equal counts keep the order of colourNames.
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t x, std::size_t y) { return counts[x] > counts[y]; });
    std::vector<std::string> labels;
    for (std::size_t index : ranked) {
        // Counts only fall from here on, so the first name below one fiftieth ends the list: of
        // 1000 pixels, 20 are enough and 19 are not.
        if (pixels == 0 || counts[index] * 50 < pixels) break;
        labels.emplace_back(colourNames[index]);
    }
    return labels;
}

}  // namespace brivel::ImageFeatures
