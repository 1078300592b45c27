/*
 * Encodes RGBA pixels as PNG through libpng's simplified API, in one pass that measures and one
 * that writes.
 */
#include "BrivelCore/Foundation/Bitmap.hpp"

#include <png.h>

#include <stdexcept>

namespace brivel {

Data Bitmap::png() const {
    // The signs are tested before the conversion to size_t, which also keeps the product out of
    // int arithmetic.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        throw std::runtime_error("PNG: the bitmap is empty or its size does not match its pixels");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer libpng only reports the size needed; row stride 0 means rows without gaps.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG: ") + image.message);
    }
    Data bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG: ") + image.message);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace brivel
