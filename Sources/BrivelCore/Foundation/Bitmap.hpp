#pragma once

#include <cstdint>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

// A decoded picture: 8-bit RGBA rows, top to bottom, without padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes

    // The bitmap as one PNG image (libpng); throws std::runtime_error when it cannot be encoded.
    Data png() const;
};

}  // namespace brivel
