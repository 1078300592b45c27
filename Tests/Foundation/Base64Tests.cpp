/*
 * Checks that base64Encoded writes the padded standard alphabet on one line and that base64Decoded
 * reverses it, giving nullopt for text that is not in exactly that form.
 */
#include <gtest/gtest.h>

#include <string>

#include "BrivelCore/Foundation/Base64.hpp"

namespace brivel {
namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The lengths 0 to 6 go through each padding case twice: two signs, one sign and none.
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encoded(std::string_view(c.plain)), c.encoded);
        EXPECT_EQ(base64Decoded(c.encoded), bytes(c.plain)) << c.encoded;
    }
    // Every byte value once, so zero and the values above 127 are covered as well.
    const Data all = [] {
        Data data;
        for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
        return data;
    }();
    const std::string text = base64Encoded(all);
    // 256 bytes are 85 groups of three and one byte left over, so 86 groups of four characters.
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64Decoded(text), all);
    // The bits split into 62, 63 and 60, which reach the two signs + and / of the standard
    // alphabet.
    EXPECT_EQ(base64Encoded(Data{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RefusesAnythingButStrictStandardText) {
    for (const char* text : {
             "Zg",          // padding left out
             "Zg=",         // padding cut short
             "Zm9v\n",      // line break
             "Zm9v Zg==",   // blank inside
             " Zm9v",       // leading blank
             "Zm9v-_8=",    // the URL alphabet
             "Zg==Zg==",    // padding inside
             "Z===",        // too much padding
             "====",        // padding only
             "Zm9v!A==",    // stray character
             "Zm\xC3\xA9",  // non-ASCII
         }) {
        // Nothing is skipped or repaired: a single wrong character voids the whole text.
        EXPECT_EQ(base64Decoded(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace brivel
