#include <gtest/gtest.h>

#include "BrivelCore/Search/SearchQuery.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {
namespace {

TEST(SearchQueryTopic, BlanksFillerAndNamesLongestFirst) {
    const Role secretary = Role::secretary();
    // 项目的最新对话 goes whole before 最新对话, 对话 and 的 get a chance.
    EXPECT_EQ(SearchQuery::topic("  帮我看看项目的最新对话\n", secretary), "   ");
    EXPECT_EQ(SearchQuery::topic("关于支付接口的说过吗", secretary), " 支付接口   ");
    Role named = secretary;
    named.title = "小美";
    named.responsibility = "乙";
    EXPECT_EQ(SearchQuery::topic("小美，乙方的合同", named), " ，乙方 合同");
    EXPECT_EQ(SearchQuery::topic("Case 的 case", secretary), "Case   case");
    EXPECT_EQ(SearchQuery::filler().size(), 62u);
}

TEST(SearchQueryMake, TermsPhraseAndBasic) {
    const Role secretary = Role::secretary();
    EXPECT_FALSE(SearchQuery::make("秘书，帮我查一下之前的聊天记录", secretary));
    EXPECT_FALSE(SearchQuery::make("  ，。！ ", secretary));

    const auto api = SearchQuery::make("API 设计 a", secretary);
    ASSERT_TRUE(api);
    EXPECT_NE(std::find(api->terms.begin(), api->terms.end(), "api"), api->terms.end());
    EXPECT_EQ(std::find(api->terms.begin(), api->terms.end(), "a"), api->terms.end());  // one letter
    EXPECT_EQ(api->phrase, "api 设计 a");
    // Each term keeps the spellings the message wrote it in, when they differ from it.
    const auto spellings = [](const SearchQuery& query, const std::string& term) {
        const auto at = std::find(query.terms.begin(), query.terms.end(), term);
        return at == query.terms.end() ? std::vector<std::string>{"(no term)"} : query.spellings[std::size_t(at - query.terms.begin())];
    };
    EXPECT_EQ(spellings(*api, "api"), std::vector<std::string>{"API"});
    EXPECT_TRUE(spellings(*api, "设计").empty());
    const auto typed = SearchQuery::make("İstanbul iPhone,IPHONE iphone", secretary);
    ASSERT_TRUE(typed);
    EXPECT_EQ(spellings(*typed, Text::lowercased("İstanbul")), std::vector<std::string>{"İstanbul"});
    EXPECT_EQ(spellings(*typed, "iphone"), (std::vector<std::string>{"iPhone", "IPHONE"}));
    // A capital sigma ends a lowered word as ς, not σ; each typed spelling is kept, in text order.
    const auto greek = SearchQuery::make("ΣΊΣΥΦΟΣ ΑΘΗΝΑΣ Οδος ΟΔΟΣ", secretary);
    ASSERT_TRUE(greek);
    EXPECT_EQ(spellings(*greek, "σίσυφος"), std::vector<std::string>{"ΣΊΣΥΦΟΣ"});
    EXPECT_EQ(spellings(*greek, "αθηνας"), std::vector<std::string>{"ΑΘΗΝΑΣ"});
    EXPECT_EQ(spellings(*greek, "οδος"), (std::vector<std::string>{"Οδος", "ΟΔΟΣ"}));

    // Ten words: the eight longest stay, ties by the greater text; basic is taken among them.
    const auto ten = SearchQuery::make("aa bb cc dd ee ff gg hh iii jjj", secretary);
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->terms, (std::vector<std::string>{"jjj", "iii", "hh", "gg", "ff", "ee", "dd", "cc"}));
    EXPECT_EQ(ten->basic, ten->terms);
    for (const auto& query : {*api, *ten}) {
        for (std::size_t i = 1; i < query.terms.size(); ++i) {
            EXPECT_GE(Text::characterCount(query.terms[i - 1]), Text::characterCount(query.terms[i]));
        }
        EXPECT_FALSE(query.basic.empty());
        EXPECT_LE(query.terms.size(), 8u);
    }
    // A term holding another is not basic.
    const auto nested = SearchQuery::make("deploy deployment", secretary);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->basic, std::vector<std::string>{"deploy"});
}

TEST(SearchQueryAsks, RequestsAndQuestionsAboutThePast) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"帮我搜索上周的报价", true},          // the request pattern
        {"  搜一下部署文档", true},            // trimmed first
        {"上次那个接口在哪", true},            // a past word and a question word
        {"上次怎么办", false},                 // 怎么 before 办 asks nothing
        {"上次怎么说的", true},
        {"为什么之前的构建失败了？", false},  // a task word
        {"之前定过的价格是多少?", true},       // the ASCII question mark
        {"之前的价格\n是多少", false},        // two lines
        {"今天的天气", false},
        {"上次" + std::string(78, 'x') + "吗", false},  // 81 characters
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SearchQuery::asks(text), expected) << text;
    EXPECT_TRUE(SearchQuery::asks("上次" + std::string(77, 'x') + "吗"));  // 80 characters
}

TEST(SearchQueryScore, BasicTermsDecide) {
    const SearchQuery nested{{"数据库", "数据"}, "数据库", {"数据"}, {}};
    EXPECT_EQ(nested.score("我们的数据库挂了"), 10 * (3 + 2) + 40);
    EXPECT_EQ(nested.score("数据都在"), 20);
    EXPECT_EQ(nested.score("没有"), 0);
    // Terms at either end of the text, after near misses, and the text the term alone.
    for (const std::string text : {"数据", "数数据", "据数据", "数据库", "x数据", "数\xE6\x8D数据"}) {
        EXPECT_GT(nested.score(text), 0) << text;
    }
    for (const std::string text : {"数", "据", "数 据", "数\xE6\x8D"}) EXPECT_EQ(nested.score(text), 0) << text;

    // Three basic terms: two found is enough (6 is not less than 6); of four, two is not.
    const SearchQuery three{{"alpha", "beta", "gamma"}, "alpha beta gamma", {"alpha", "beta", "gamma"}, {}};
    EXPECT_EQ(three.score("ALPHA and Beta"), 10 * (5 + 4));
    const SearchQuery four{{"alpha", "beta", "gamma", "delta"}, "x", {"alpha", "beta", "gamma", "delta"}, {}};
    EXPECT_EQ(four.score("alpha beta"), 0);
    const SearchQuery two{{"alpha", "beta"}, "alpha beta", {"alpha", "beta"}, {}};
    EXPECT_EQ(two.score("alpha only"), 0);
    EXPECT_EQ(two.score("alpha beta"), 10 * 9 + 40);

    // Lengths are capped at six; a phrase of two characters earns no bonus.
    const SearchQuery longTerm{{"abcdefghij"}, "abcdefghij", {"abcdefghij"}, {}};
    EXPECT_EQ(longTerm.score("abcdefghij"), 60 + 40);
    const SearchQuery shortPhrase{{"ab"}, "ab", {"ab"}, {}};
    EXPECT_EQ(shortPhrase.score("ab"), 20);
}

TEST(SearchQueryExcerpt, CutsAroundTheEarliestTerm) {
    const SearchQuery query{{"needle", "针"}, "needle", {"needle", "针"}, {}};
    EXPECT_EQ(query.excerpt("  short text  ", 700), "short text");

    // The earliest term at character 500 of 3000: characters 420 to 1119 between ellipses.
    std::string text;
    for (int i = 0; i < 500; ++i) text += "字";
    text += "NEEDLE";
    for (int i = 0; i < 2494; ++i) text += "尾";
    ASSERT_EQ(Text::characterCount(text), 3000u);
    const std::string cut = query.excerpt(text, 700);
    EXPECT_EQ(cut, "…" + Text::characterSubstring(text, 420, 700) + "…");

    // Near the start: no leading ellipsis; no term: the start of the text.
    const std::string plain(1000, 'x');
    EXPECT_EQ(query.excerpt(plain, 10), "xxxxxxxxxx…");
    EXPECT_EQ(query.excerpt("ab 针" + std::string(20, 'y'), 5), "ab 针y…");
}

}  // namespace
}  // namespace brivel
