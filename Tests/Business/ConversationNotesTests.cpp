/*
 * Checks how Business edits its per-conversation data, the guide notes and the set of excluded
 * sessions. Both members start absent, come into being with the first real entry, and stay present
 * when emptied.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {
namespace {

TEST(ConversationNotesTest, GuideNotesAreNormalisedCheckedAndRemovedWhenEmpty) {
    Business business;
    // Line break, tab and the wide space U+3000 all count as blank: each run inside becomes one
    // space, and the ends are trimmed.
    business.setGuide("  训练脚本\n调参　记录\t ", "Codex:a");
    ASSERT_TRUE(business.conversationGuides);
    EXPECT_EQ(business.conversationGuides->at("Codex:a"), "训练脚本 调参 记录");

    std::string longest;
    // 45 times four characters is exactly the limit of 180. In UTF-8 that is 540 bytes, so
    // characters are counted, not bytes.
    for (int i = 0; i < 45; ++i) longest += "训练说明";
    business.setGuide(longest, "Codex:b");
    EXPECT_EQ(business.conversationGuides->at("Codex:b"), longest);

    const Business before = business;
    // One text is a character too long, the other is short but contains a password.
    for (const std::string& refused : {longest + "长", std::string("密码是 Ab12345678!")}) {
        SCOPED_TRACE(refused.substr(0, 20));
        try {
            business.setGuide(refused, "Codex:a");
            ADD_FAILURE() << "accepted";
        } catch (const ClientError& error) {
            EXPECT_STREQ(error.what(), "说明限 180 字，请去掉凭证、联系方式和敏感信息。");
        }
        // A refusal must leave the earlier note for this key in place.
        EXPECT_EQ(business, before);
    }

    business.setGuide(" \n ", "Codex:a");
    business.setGuide("", "Codex:b");
    ASSERT_TRUE(business.conversationGuides);
    EXPECT_TRUE(business.conversationGuides->empty());

    Business fresh;
    fresh.setGuide("", "Codex:a");
    EXPECT_FALSE(fresh.conversationGuides);
}

TEST(ConversationNotesTest, ExcludingMakesTheSetAndIncludingLeavesItPresent) {
    Business business;
    // Including a session that was never excluded does not create the set.
    business.excludeSession("Codex:a", false);
    EXPECT_FALSE(business.excludedSessions);
    business.excludeSession("Codex:a", true);
    business.excludeSession("Codex:a", true);
    EXPECT_EQ(business.excludedSessions, (std::set<std::string>{"Codex:a"}));
    business.excludeSession("Codex:a", false);
    ASSERT_TRUE(business.excludedSessions);
    EXPECT_TRUE(business.excludedSessions->empty());
}

}  // namespace
}  // namespace brivel
