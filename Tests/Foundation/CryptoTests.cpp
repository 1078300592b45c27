#include "BrivelCore/Foundation/Crypto.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(CryptoTest, SHA256OfKnownTexts) {
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    const std::string withZero("a\0b", 3);
    EXPECT_NE(Crypto::sha256(withZero), Crypto::sha256("a"));
}

}  // namespace
}  // namespace brivel
