/*
 * Checks which terms TermSet::of takes from a text, by comparing whole sets. Most tests first
 * install a PinnedWordTokenizer through a scoped Override, so the word splits come from a table
 * and not from the platform. The last test runs without one and asserts only loose properties.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/WordTokenizer.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"

namespace brivel {
namespace {

using Terms = std::set<std::string>;
using Table = std::map<std::string, std::vector<std::string>, std::less<>>;

TEST(TermSet, KeepsWordsOfTwoToFortyCharactersWithALetter) {
    WordTokenizer::Override pinned(std::make_shared<PinnedWordTokenizer>(Table{
        {"帮我检查一下 sqlite 的 wal 模式 2024 年 x", {"帮我", "检查", "一下", "sqlite", "的", "wal", "模式", "2024", "年", "x"}},
        {"整理数据库文档", {"整理", "数据", "库", "文档"}},
        {"the api for ios", {"the", "api", "for", "ios"}},
        {"v2 3.14 ok's", {"v2", "3.14", "ok's"}},
    }));
    // Length and letters are not the only filter: 帮我 has two characters and is still left out.
    // 2024 has no letter, and x is too short.
    EXPECT_EQ(TermSet::of("帮我检查一下 SQLite 的 WAL 模式 2024 年 x"), (Terms{"sqlite", "wal", "模式"}));
    // A fixed term counts whatever the tokenizer made of it.
    EXPECT_EQ(TermSet::of("整理数据库文档"), (Terms{"整理", "数据", "文档", "数据库"}));
    EXPECT_EQ(TermSet::of("The API for iOS"), (Terms{"api", "ios"}));
    EXPECT_EQ(TermSet::of("v2 3.14 ok's"), (Terms{"v2", "ok's"}));
}

TEST(TermSet, DropsTokensBeyondFortyCharacters) {
    WordTokenizer::Override pinned(std::make_shared<PinnedWordTokenizer>());
    std::string forty(40, 'a');
    std::string longer(41, 'b');
    // The 41-character token must vanish whole; cutting it to 40 would add a second term.
    EXPECT_EQ(TermSet::of(forty + " " + longer), Terms{forty});
}

TEST(TermSet, BelongToTheTokenizerThatMadeThem) {
    const std::string text = "报表 看板";
    {
        WordTokenizer::Override pinned(std::make_shared<PinnedWordTokenizer>(Table{{"报表 看板", {"报表看板"}}}));
        EXPECT_EQ(TermSet::of(text), (Terms{"报表看板", "报表", "看板"}));
        // Repeating the call checks that a second lookup of the same text gives the same set.
        EXPECT_EQ(TermSet::of(text), (Terms{"报表看板", "报表", "看板"}));
    }
    WordTokenizer::Override other(std::make_shared<PinnedWordTokenizer>());
    // A result remembered by text alone would still contain 报表看板 here.
    EXPECT_EQ(TermSet::of(text), (Terms{"报表", "看板"}));
}

TEST(TermSet, WorkWithTheSystemTokenizer) {
    // The real segmentation varies; only what holds for every tokenizer is checked.
    auto terms = TermSet::of("请把数据库备份脚本改成每天运行");
    EXPECT_TRUE(terms.contains("数据库"));
    // Counts characters because one Chinese character already takes three bytes in UTF-8.
    for (const auto& term : terms) EXPECT_GE(Text::characterCount(term), 2u);
}

}  // namespace
}  // namespace brivel
