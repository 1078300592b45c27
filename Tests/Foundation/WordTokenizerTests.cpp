/*
 * Checks which words each tokenizer draws from a text, and that the current tokenizer can be
 * swapped for a scope. The ICU one is held to exact words except for Chinese, and the pinned one
 * to its table first, then to a plain split.
 */
#include "BrivelCore/Foundation/WordTokenizer.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

using Words = std::vector<std::string>;

std::string joined(const Words& words) {
    std::string out;
    for (const auto& word : words) out += word;
    return out;
}

TEST(WordTokenizer, ICUKeepsWordsAndNumbersOnly) {
    const ICUWordTokenizer tokenizer;
    EXPECT_EQ(tokenizer.words("Hello, world! Version 3.14 isn't out 😀"),
              (Words{"Hello", "world", "Version", "3.14", "isn't", "out"}));
    // How Chinese is segmented is the dictionary's business; no character is lost or added.
    Words chinese = tokenizer.words("我们需要更新数据库文档。然后，发布！");
    EXPECT_GE(chinese.size(), 4u);
    EXPECT_EQ(joined(chinese), "我们需要更新数据库文档然后发布");
    EXPECT_TRUE(tokenizer.words(" ，。！ ").empty());
    EXPECT_TRUE(tokenizer.words("").empty());
    // The literal is in two pieces because "\xFFb" would be read as a single hex escape. The
    // invalid byte parts the words and is dropped.
    EXPECT_EQ(tokenizer.words("a\xFF" "b"), (Words{"a", "b"}));
}

TEST(WordTokenizer, PinnedTokensAndTheirFallback) {
    const PinnedWordTokenizer tokenizer({{"数据库文档", {"数据库", "文档"}}});
    EXPECT_EQ(tokenizer.words("数据库文档"), (Words{"数据库", "文档"}));
    // This whole text is no key of the table, so it splits at the space and punctuation.
    EXPECT_EQ(tokenizer.words("数据库 文档，v2!"), (Words{"数据库", "文档", "v2"}));
    EXPECT_TRUE(tokenizer.words("、、").empty());
}

TEST(WordTokenizer, CurrentTokenizerCanBeReplacedForAScope) {
    const auto before = WordTokenizer::current();
    ASSERT_NE(before, nullptr);
    {
        WordTokenizer::Override pinned(std::make_shared<PinnedWordTokenizer>(
            std::map<std::string, std::vector<std::string>, std::less<>>{{"x", {"固定"}}}));
        EXPECT_EQ(WordTokenizer::current()->words("x"), (Words{"固定"}));
    }
    // Compares pointers: the very same tokenizer must be back once the override is destroyed.
    EXPECT_EQ(WordTokenizer::current(), before);
}

}  // namespace
}  // namespace brivel
