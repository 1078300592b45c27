#include <gtest/gtest.h>

#include <string>

#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {
namespace {

std::string block(const std::string& tag, const std::string& body) { return "```" + tag + "\n" + body + "```"; }

const std::string memory = block("brivel-memory", "决策：用 SQLite\n");

TEST(ReplyBlocksCut, CutsOnlyAWholeTrailingBlock) {
    auto cut = ReplyBlocks::cut("正文\n\n```brivel-transfer\n[1]\n```", "brivel-transfer");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rest, "正文");
    EXPECT_EQ(cut->inner, "\n[1]\n");  // begins with its line break, ends with the one before the fence

    EXPECT_FALSE(ReplyBlocks::cut("正文\n```brivel-transfer\n[1]\n```", "brivel-memory"));
    EXPECT_FALSE(ReplyBlocks::cut("```brivel-transfer```", "brivel-transfer"));  // empty body
    EXPECT_FALSE(ReplyBlocks::cut("```brivel-transfer", "brivel-transfer"));
    // Only the last marker is tried, also when an earlier one would fit.
    EXPECT_FALSE(ReplyBlocks::cut("```brivel-x\na\n``` x```brivel-x\nb\n```", "brivel-x"));
    // Every line-break kind may stand before the fence.
    for (std::string lineBreak : {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
        SCOPED_TRACE(lineBreak);
        EXPECT_TRUE(ReplyBlocks::cut("正文" + lineBreak + "```brivel-x" + lineBreak + "a```", "brivel-x"));
    }
}

TEST(ReplyBlocksCut, FindsABlockBeforeTheMemoryBlock) {
    const std::string delegate = block("brivel-delegate", "成员：小李\n");
    auto found = ReplyBlocks::cutBeforeMemory("  正文\n" + delegate + "\n" + memory + "\n ", "brivel-delegate");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rest, "正文");
    EXPECT_EQ(found->inner, "\n成员：小李\n");
    EXPECT_TRUE(ReplyBlocks::cutBeforeMemory("正文\n" + delegate, "brivel-delegate"));
    EXPECT_FALSE(ReplyBlocks::cutBeforeMemory("正文\n" + delegate + "\n中间的话\n" + memory, "brivel-delegate"));
}

}  // namespace
}  // namespace brivel
