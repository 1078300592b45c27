/*
 * Pins down how the secretary router reads message text: the leading mention, where mentions
 * start, clause cuts, keyword hits and the swap of an addressee. The mention and addressee tests
 * share one small roster built around clashing names, while clauses and keywords go through the
 * probe with no roster at all. The last test covers the separate rules for what a member may be
 * called and when such a name stands as a word. Text is UTF-8, so expected positions count bytes,
 * not characters.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "BrivelCore/Secretary/CallNames.hpp"
#include "RouterProbe.hpp"

namespace brivel {
namespace {

using Mention = SecretaryRouter::Mention;

// The titles clash on purpose: 小李 is a prefix of 小李子, and 小王 is the short name of two members,
// while 小陈 belongs to one. Order matters too, since a later test picks a member by index.
RouterTeam namesTeam() {
    RouterTeam team;
    team.roster = {
        member("li", "小李", "后端开发", {}, Department::engineering),
        member("lizi", "小李子", "前端开发", {}, Department::engineering),
        member("ada", "Ada", "测试", {}, Department::engineering),
        member("w1", "销售-小王", "销售", {}, Department::other),
        member("w2", "市场-小王", "市场宣传", {}, Department::marketing),
        member("chen", "研发-小陈", "后端开发", {}, Department::engineering),
    };
    return team;
}

TEST(SecretaryRouterText, ReadsTheLeadingMention) {
    const SecretaryRouter router = namesTeam().router();
    const std::vector<std::pair<std::string, std::optional<Mention>>> cases = {
        {"@小李 写周报", Mention{"小李", "写周报"}},
        {"@小李：写周报", Mention{"小李", "写周报"}},
        {"@小李，写周报", Mention{"小李", "写周报"}},
        {"@小李\n写周报 ", Mention{"小李", "写周报"}},
        {"＠小李 写周报", Mention{"小李", "写周报"}},
        {"@小李", Mention{"小李", ""}},
        {"@小李写周报", std::nullopt},             // a name glued to the task is no mention
        {"@小李子 看看", Mention{"小李子", "看看"}},  // longest first
        {"@ada 检查", Mention{"Ada", "检查"}},
        {"@小陈 看日志", Mention{"研发-小陈", "看日志"}},  // a unique short name gives the title
        {"@小王 看看", std::nullopt},                     // two members share this short name
        {"@秘书 安排一下", Mention{"秘书", "安排一下"}},
        {"小李 写周报", std::nullopt},
        {"@某人 写周报", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(router.mention(text), expected) << text;
}

TEST(SecretaryRouterText, FindsMentionStarts) {
    using Starts = std::vector<std::size_t>;
    // Offsets are bytes: 请 takes three and the space one, so the first @ is at 4; seven bytes of
    // mention, a space, 和 and another space put the second at 16.
    EXPECT_EQ(SecretaryRouter::mentionStarts("请 @小李 和 @小王 处理"), (Starts{4, 16}));
    EXPECT_EQ(SecretaryRouter::mentionStarts("@小李，＠小王。@小陈"), (Starts{0, 10, 22}));
    // An @ right after a Latin letter belongs to an address and starts no mention.
    EXPECT_EQ(SecretaryRouter::mentionStarts("发到 li@example.com 就行"), Starts{});
    EXPECT_EQ(SecretaryRouter::mentionStarts(""), Starts{});
}

TEST(SecretaryRouterText, CutsClausesAtConnectives) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(SecretaryRouterProbe::parts("先查日志，然后修复；再运行测试"), (Pieces{"先查日志", "修复", "运行测试"}));
    // 然后 cuts only where a clause begins, so in mid-sentence it stays part of the text.
    EXPECT_EQ(SecretaryRouterProbe::parts("写完了然后呢"), (Pieces{"写完了然后呢"}));
    // The space before 并且 is dropped but the one after it survives in the next piece, and the
    // blank line yields no empty piece.
    EXPECT_EQ(SecretaryRouterProbe::parts("整理报表 并且 发邮件\n\n同时备份"), (Pieces{"整理报表", " 发邮件", "备份"}));
    EXPECT_EQ(SecretaryRouterProbe::parts("再说吧；；"), (Pieces{"再说吧"}));  // 再 opens a clause only before its verbs
}

TEST(SecretaryRouterText, MatchesKeywordsAsAsciiWordsOrChineseSubstrings) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"找HR处理", "HR", true},  {"hr", "HR", true},      {"HRM 系统", "HR", false},
        {"装 JDK", "JD", false},  {"写JD", "JD", true},     {"my_hr", "HR", false},
        {"数据库迁移", "数据", true}, {"c++ 代码", "c++", true}, {"版本 1.2 发布", "1.2", true}, {"v1.2.3", "1.2", false},
        {"看 a[0] 的值", "a[0]", true}, {"任何文字", "", false},
    };
    // An ASCII keyword must not touch another ASCII letter, digit or underscore, yet may touch
    // Chinese text. Punctuation in it is matched literally, and an empty keyword never matches.
    for (const auto& [text, keyword, found] : cases) {
        EXPECT_EQ(SecretaryRouterProbe::contains(text, keyword), found) << text << " / " << keyword;
    }
}

TEST(SecretaryRouterText, ReaddressesAMessage) {
    const SecretaryRouter router = namesTeam().router();
    // Index 4 is 市场-小王, whose short name is ambiguous, so the results must carry the full title.
    const Role wang = namesTeam().roster[4];
    EXPECT_EQ(router.replacingRecipient(" @小李 写周报 ", wang), "@市场-小王 写周报");
    EXPECT_EQ(router.replacingRecipient("@小李 写周报", std::nullopt), "写周报");
    // A leading mention is replaced even when it names nobody on the roster.
    EXPECT_EQ(router.replacingRecipient("@某人 写周报", wang), "@市场-小王 写周报");
    EXPECT_EQ(router.replacingRecipient("@某人：写周报", std::nullopt), "写周报");
    EXPECT_EQ(router.replacingRecipient("@某人", wang), "@市场-小王 ");
    EXPECT_EQ(router.replacingRecipient("写周报", wang), "@市场-小王 写周报");
}

// A member is called by its title, the name after its duty prefix and a Chinese given name, and
// such a name counts wherever it stands as a word, never inside a longer one.
TEST(CallNames, NamesAndWhereTheyStandAsWords) {
    EXPECT_EQ(routing::calledBy(Role{"s", "销售-周建国", "销售", {}, 0, std::nullopt}),
              (std::vector<std::string>{"销售-周建国", "周建国", "建国"}));
    EXPECT_EQ(routing::calledBy(Role{"k", "Kevin", "前端", {}, 0, std::nullopt}), (std::vector<std::string>{"Kevin"}));

    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"王芳明天把工资表发我", "王芳", true}, {"请小红确认一下", "小红", true}, {"小红在吗", "小红", true},
        {"这是小红的", "小红", true},           {"小红。", "小红", true},         {"找kevin看看", "Kevin", true},
        {"Kevin的页面", "Kevin", true},         {"小红书和公众号", "小红", false}, {"张伟东的简历", "张伟", false},
        {"建国以来", "建国", false},             {"Kevins", "Kevin", false},       {"_Kevin", "Kevin", false},
        {"小红书，小红", "小红", true},         {"", "小红", false},
    };
    // In "小红书，小红" the first hit sits inside a longer word, so the search has to go on to the
    // second.
    for (const auto& [text, name, named] : cases) EXPECT_EQ(routing::namesAsWord(text, name), named) << text;
    // The position is the byte just past the name: 5 for Kevin, 6 for two Chinese characters of
    // three bytes each.
    EXPECT_EQ(routing::after("Kevin的页面", 5, true), routing::After::joined);
    EXPECT_EQ(routing::after("小红、小王", 6, false), routing::After::joined);
}

}  // namespace
}  // namespace brivel
