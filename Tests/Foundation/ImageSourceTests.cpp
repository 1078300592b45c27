/*
 * Checks that an image's format, size and completeness are read correctly from a PNG the program
 * writes itself and from short byte arrays, and that other data gives no result.
 */
#include "BrivelCore/Foundation/ImageSource.hpp"

#include <gtest/gtest.h>

#include <string>

#include "BrivelCore/Foundation/Bitmap.hpp"

namespace brivel {
namespace {

using ImageSource::Format;

TEST(ImageSourceTest, ReadsThePngThatBitmapWrites) {
    const Bitmap bitmap{300, 20, std::vector<std::uint8_t>(300 * 20 * 4, 7)};
    const Data png = bitmap.png();
    const auto properties = ImageSource::properties(png);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->format, Format::png);
    EXPECT_EQ(properties->width, 300);
    EXPECT_EQ(properties->height, 20);
    EXPECT_TRUE(properties->complete);

    // An IEND chunk carries no data: length, type and checksum of four bytes each make 12.
    const Data cut(png.begin(), png.end() - 12);  // without IEND
    EXPECT_FALSE(ImageSource::properties(cut)->complete);
    // At four bytes a pixel, 2 by 2 needs 16 bytes and there are none.
    EXPECT_THROW((Bitmap{2, 2, {}}.png()), std::runtime_error);
}

TEST(ImageSourceTest, KnowsOnlyThreeSignatures) {
    const std::string pdf = "%PDF-1.4\n";
    EXPECT_FALSE(ImageSource::properties(Data(pdf.begin(), pdf.end())));
    EXPECT_FALSE(ImageSource::properties(Data{}));
    // A GIF header alone: a size but no image and no trailer.
    const Data gif = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 5, 0, 0, 0, 0};
    const auto properties = ImageSource::properties(gif);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->format, Format::gif);
    // Both sizes are stored low byte first: 10, 0 is 10 and 5, 0 is 5.
    EXPECT_EQ(properties->width, 10);
    EXPECT_EQ(properties->height, 5);
    EXPECT_FALSE(properties->complete);
    const Data jpeg = {0xFF, 0xD8, 0xFF, 0xD9};  // no frame header
    EXPECT_FALSE(ImageSource::properties(jpeg)->width);
}

}  // namespace
}  // namespace brivel
