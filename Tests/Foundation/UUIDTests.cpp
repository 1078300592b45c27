/*
 * Pins UUID to one textual form, hex digits grouped 8-4-4-4-12 in either case, which text() writes
 * back in capitals. A fixed value covers reading, near misses and a sweep over every position
 * cover refusal, and default-constructed values cover generation, where parse() must undo text().
 */
#include "BrivelCore/Foundation/UUID.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unordered_set>

namespace brivel {
namespace {

TEST(UUIDTest, ReadsEitherCaseAndWritesUpperCase) {
    const auto lower = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto upper = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto mixed = UUID::parse("e621E1F8-c36c-495A-93fc-0C247A3E6E5f");
    ASSERT_TRUE(lower && upper && mixed);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(mixed, upper);
    EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower->bytes()[0], 0xE6);
    EXPECT_EQ(lower->bytes()[15], 0x5F);
    EXPECT_EQ(std::hash<UUID>{}(*lower), std::hash<UUID>{}(*upper));
}

TEST(UUIDTest, RefusesOtherForms) {
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8-C36C-495A-93FC 0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A", "+621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::parse(text)) << '"' << text << '"';
    }
    // One wrong byte anywhere: a digit where a hyphen stands, anything else where a digit does.
    const std::string good = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    for (std::size_t index = 0; index < good.size(); ++index) {
        // '/', ':', '@', 'G', '`' and 'g' border the digit and letter ranges in ASCII, so a range
        // check off by one shows here.
        for (const char wrong : {'0', 'f', '-', 'g', 'G', '/', ':', '@', '`', ' ', '\0', '\x80', '\xFF'}) {
            std::string text = good;
            text[index] = wrong;
            // The cast matters: where char is signed, '\x80' is negative, and isxdigit is
            // undefined for that.
            const bool hexDigit = std::isxdigit(static_cast<unsigned char>(wrong)) != 0;
            const bool hyphenPlace = good[index] == '-';
            // At index 8, a hyphen place, only '-' still parses; at index 0, '0' does too, giving
            // a different UUID.
            EXPECT_EQ(UUID::parse(text).has_value(), hyphenPlace ? wrong == '-' : hexDigit) << index << ' ' << int(wrong);
        }
    }
}

TEST(UUIDTest, RandomOnesDifferAndCarryVersionFour) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        const UUID uuid;
        const std::string text = uuid.text();
        // Index 14 opens the third group (8+1+4+1) and holds the version; index 19 opens the
        // fourth, whose top bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(UUID::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace brivel
