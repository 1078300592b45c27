/*
 * Checks how CollectRequest reads a block of source and keyword lines, and how its question text
 * turns back into the same request. The table runs through read(), which reduces a request to its
 * two lists so that a case can state the whole result. Reading a block is lenient about case,
 * bullets and colons, while reading a question accepts the exact text alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/History/CollectRequest.hpp"

namespace brivel {
namespace {

using Source = CollectRequest::Source;

struct Read {
    std::vector<Source> sources;
    std::vector<std::string> words;
    bool operator==(const Read&) const = default;
};

// A block that gives no request stays nullopt, which keeps a refusal apart from a request with
// empty lists.
std::optional<Read> read(const std::string& block) {
    auto request = CollectRequest::fromBlock(block);
    if (!request) return std::nullopt;
    return Read{request->sources(), request->words()};
}

TEST(CollectRequest, ReadsSourcesAndKeywords) {
    struct Case {
        const char* name;
        std::string block;
        std::optional<Read> read;
    };
    std::string seven = "关键词：a、b、c、d、e、f、g";
    // Sources come out in a fixed order and once each: YouTube、hacker news、YouTube gives
    // hackerNews, youtube. Keywords keep the order of the text, and repeats are compared with
    // case, so SQLite and sqlite both stay.
    const std::vector<Case> cases = {
        {"plain", "\n来源：GitHub\n关键词：sqlite wal\n", Read{{Source::github}, {"sqlite wal"}}},
        {"only unknown sources", "\n来源：V2EX 论坛\n关键词：x\n", std::nullopt},
        {"empty keywords", "\n来源：GitHub\n关键词：\n", std::nullopt},
        {"no sources line", "\n关键词：x\n", std::nullopt},
        {"brave in any case", "\n来源：BRAVE\n关键词：x\n", Read{{Source::web}, {"x"}}},
        {"full web title", "\n来源：Brave 全网搜索\n关键词：x\n", Read{{Source::web}, {"x"}}},
        {"web alone is no source", "\n来源：web\n关键词：x\n", std::nullopt},
        {"case order", "\n来源：YouTube、hacker news、YouTube\n关键词：x\n", Read{{Source::hackerNews, Source::youtube}, {"x"}}},
        {"bullets, ASCII colon, blank before it", "\n- 来源 : github\n* 关键词: a:b\n", Read{{Source::github}, {"a:b"}}},
        {"bold label", "\n**来源**：github\n关键词：x\n", std::nullopt},
        {"no colon", "\n来源 github\n关键词：x\n", std::nullopt},
        {"five of seven keywords", "\n来源：github\n" + seven + "\n", Read{{Source::github}, {"a", "b", "c", "d", "e"}}},
        {"repeats once, case kept", "\n来源：github\n关键词：SQLite，sqlite；SQLite;x y\n",
         Read{{Source::github}, {"SQLite", "sqlite", "x y"}}},
        {"80 characters stay, 81 go", "\n来源：github\n关键词：" + std::string(80, 'k') + "、" + std::string(81, 'l') + "\n",
         Read{{Source::github}, {std::string(80, 'k')}}},
        {"credential-like keywords go", "\n来源：github\n关键词：password=hunter22、ghp_abcdefghijklmnop、wal\n",
         Read{{Source::github}, {"wal"}}},
        {"last line wins, even empty", "\n来源：github\n关键词：x\n关键词：\n", std::nullopt},
        {"CRLF", "\r\n来源：github\r\n关键词：x\r\n", Read{{Source::github}, {"x"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(read(test.block), test.read);
    }
}

TEST(CollectRequest, QuestionReadsBack) {
    auto request = CollectRequest::fromBlock("\n来源：youtube、HACKER NEWS、brave\n关键词：wal 模式、fsync\n");
    ASSERT_TRUE(request);
    auto question = request->question();
    EXPECT_EQ(question,
              "允许我查公开资料吗？只读，不登录，不联系任何人。\n来源：Hacker News、Brave 全网搜索、YouTube\n关键词：wal 模式、fsync");
    // The question spells out full titles in the fixed order, yet reads back to a request equal to
    // the one typed in mixed case.
    EXPECT_EQ(CollectRequest::fromQuestion(question), request);
    // One added line feed, an extra line, a missing introduction or a blank before fsync each make
    // the text differ from what question() writes, and the result is nullopt.
    EXPECT_EQ(CollectRequest::fromQuestion(question + "\n"), std::nullopt);
    EXPECT_EQ(CollectRequest::fromQuestion(question + "\n备注：x"), std::nullopt);
    EXPECT_EQ(CollectRequest::fromQuestion("来源：GitHub\n关键词：x"), std::nullopt);
    auto spaced = question;
    spaced.insert(spaced.rfind("fsync"), " ");
    EXPECT_EQ(CollectRequest::fromQuestion(spaced), std::nullopt);
}

// Raw values are the exact titles, so lower-case github, which a block accepts, is refused here.
// Needing and accepting a key are separate: GitHub accepts one without needing it.
TEST(CollectRequest, Sources) {
    EXPECT_EQ(CollectRequest::sourceFromRawValue("Brave 全网搜索"), Source::web);
    EXPECT_EQ(CollectRequest::sourceFromRawValue("github"), std::nullopt);
    EXPECT_FALSE(CollectRequest::needsKey(Source::github));
    EXPECT_TRUE(CollectRequest::acceptsKey(Source::github));
    EXPECT_TRUE(CollectRequest::needsKey(Source::youtube));
    EXPECT_FALSE(CollectRequest::acceptsKey(Source::hackerNews));
}

}  // namespace
}  // namespace brivel
