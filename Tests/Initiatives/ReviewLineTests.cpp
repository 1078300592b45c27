/*
 * Checks how figures, verdicts and evidence are read from free-text replies that people or models
 * write loosely. An estimate comes from one labelled line, and an initiative then derives its days
 * and cost from the estimates in its steps. Research text is checked separately for competitors,
 * user evidence and difference, with one gap reported at a time. Input that is malformed, out of
 * range or very long must yield no value instead of an error.
 */
#include <gtest/gtest.h>

#include "Initiatives/InitiativeSupport.hpp"

namespace brivel {
namespace {

using namespace testing;
using Verdict = Estimate::Verdict;

std::optional<Decimal> number(const char* text) { return Decimal::parse(text); }

TEST(ReviewLines, Estimates) {
    struct Case {
        std::string reply;
        // No value means the reply has no review line. An empty Estimate means the line exists but
        // nothing in it is usable, as with an echoed template, a range like 3-5, a full-width
        // digit or 不支持.
        std::optional<Estimate> estimate;
    } const cases[] = {
        {"没有评审行", std::nullopt},
        {"【评审】工期：数字 天；成本：数字 元；结论：支持／有条件支持／反对", Estimate{}},
        {"【评审】工期：12 天；成本：¥3,500 元；结论：有条件支持", Estimate{number("12"), number("3500"), Verdict::conditional}},
        {"**【评审】** 工期：**12** 天；成本：**¥3,500** 元；**结论：有条件支持**",
         Estimate{number("12"), number("3500"), Verdict::conditional}},
        {"【评审】工期:1.5天", Estimate{number("1.5"), std::nullopt, std::nullopt}},
        {"【评审】工期：约 3 天", Estimate{}},
        {"【评审】工期：3-5 天", Estimate{}},
        {"【评审】工期：三 天", Estimate{}},
        {"【评审】工期：３ 天", Estimate{}},
        {"【评审】成本：3,000,000 元", Estimate{std::nullopt, number("3000000"), std::nullopt}},
        {"【评审】成本：3，000 元", Estimate{}},
        {"【评审】结论：支持", Estimate{std::nullopt, std::nullopt, Verdict::support}},
        {"【评审】结论：不支持", Estimate{}},
        {"【评审】结论: 反对，理由如下", Estimate{std::nullopt, std::nullopt, Verdict::oppose}},
        {"【评审】结论：支持（人力／预算可控）", Estimate{}},
        {"【评审】工期：10 天；成本：5 元；结论：支持\n\n【评审】工期：2 天\n其他说明",
         Estimate{number("2"), std::nullopt, std::nullopt}},
        // Digit runs of any length: exact up to 38 digits, absent beyond a Decimal's range, never overflowing.
        {"【评审】工期：" + std::string(60, '9') + " 天",
         Estimate{number(("9999999999999999999999999999999999999" + std::string(23, '9')).c_str()), std::nullopt,
                  std::nullopt}},
        {"【评审】工期：" + std::string(400, '9') + " 天；成本：" + std::string(1000, '1') + "." + std::string(1000, '2') + " 元",
         Estimate{}},
    };
    // Some replies run to thousands of characters, so the failure message shows just the first 120
    // bytes.
    for (const Case& c : cases) EXPECT_EQ(Estimate::from(c.reply), c.estimate) << c.reply.substr(0, 120);
    EXPECT_EQ(Estimate::verdictTexts.value("有条件支持"), Verdict::conditional);
    EXPECT_EQ(Estimate::verdictTexts.value("支持 "), std::nullopt);
}

TEST(ReviewLines, DaysComeFromTheTechReview) {
    Initiative initiative = intake();
    EXPECT_FALSE(initiative.days());
    stepOf(initiative, Kind::tech).result = "【评审】工期：7.5 天";  // whatever its status
    EXPECT_EQ(initiative.days(), number("7.5"));
}

TEST(ReviewLines, CostTable) {
    const std::string twoThousand = "【评审】成本：2000 元";
    // 38 nines and 127 zeros: the figure alone still parses, but adding two of them needs 39
    // significant digits, which is expected to give no cost.
    const std::string huge = "【评审】成本：" + std::string(38, '9') + std::string(127, '0') + " 元";
    struct Case {
        std::vector<std::pair<Work, std::string>> done;
        // A done cost review decides alone: 800 wins over tech's 2000, and one without a figure
        // gives no cost instead of falling back to the sum. Otherwise the done reviews are added,
        // 2000 + 500 = 2500, and a single one without a figure leaves the total unknown.
        std::optional<Decimal> cost;
    } const cases[] = {
        {{{Kind::tech, twoThousand}, {Kind::market, "【评审】成本：500 元"}}, number("2500")},
        {{{Kind::tech, twoThousand}, {Kind::market, "【评审】工期：3 天"}}, std::nullopt},
        {{}, std::nullopt},
        {{{Kind::cost, "【评审】结论：支持"}, {Kind::tech, twoThousand}}, std::nullopt},
        {{{Kind::cost, "【评审】成本：800 元"}, {Kind::tech, twoThousand}}, number("800")},
        // A sum beyond a Decimal's range is no figure, not a crash.
        {{{Kind::tech, huge}, {Kind::supply, huge}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Initiative initiative = intake();
        for (const auto& [work, reply] : c.done) setStatus(initiative, {work}, Status::done, reply);
        EXPECT_EQ(initiative.cost(), c.cost);
    }
    // Proves that the figure itself is readable, so the last row of the table fails on the sum and
    // not on parsing.
    ASSERT_TRUE(Estimate::from(huge)->cost);
}

const std::string evidence = "【用户证据】访谈三家\n【差异】汇总工时\n";
const std::string missingCompetitors = "待补两家不同来源的竞品，每项单独一行，格式为【竞品】名称 | https://原始页面 | 操作及局限。";

TEST(ReviewLines, ResearchGaps) {
    // The indented second row, the tab before its divider and the trailing blank are deliberate:
    // they must not cost the row.
    const std::string good = "【竞品】甲 | https://a.example.com/x | 手工\n  【竞品】乙\t| https://b.example.org | 贵 \n";
    struct Case {
        std::string text;
        // Two rows need different names and different hosts. Foo and foo are one name; a www
        // prefix or capitals do not make a new host. With 甲, A甲 and a甲 on three hosts, two
        // distinct names remain, which is enough.
        std::optional<std::string> gap;
    } const cases[] = {
        {good + evidence, std::nullopt},
        {"【竞品】甲 | https://www.a.example.com/x | 手工\n【竞品】乙 | https://A.example.com/y | 贵\n" + evidence,
         missingCompetitors},
        {"【竞品】甲 | https://a.example.com | 手工\n【竞品】A甲 | https://b.example.com | 贵\n【竞品】a甲 | https://c.example.com | 慢\n" + evidence,
         std::nullopt},
        {"【竞品】Foo | https://a.example.com | 手工\n【竞品】foo | https://b.example.com | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | http://a.example.com | 手工\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | https://u@a.example.com | 手工\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | https://localhost/x | 手工\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | https://a.example.com\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | https://a.example.com | 手工 | 多\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】 | https://a.example.com | 手工\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {"【竞品】甲 | https://a.example.com/a b | 手工\n【竞品】乙 | https://b.example.org | 贵\n" + evidence, missingCompetitors},
        {good + "【用户证据】   \n【差异】汇总", "调研缺少单独一行的【用户证据】及其依据。"},
        {good + "【用户证据】访谈", "调研缺少单独一行的【差异】及其依据。"},
        {good + "说明【用户证据】访谈\n【差异】汇总", "调研缺少单独一行的【用户证据】及其依据。"},
    };
    for (const Case& c : cases) EXPECT_EQ(Initiative::researchGap(c.text), c.gap) << c.text;
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

TEST(ReviewLines, EveryPatternCompiles) {
    std::vector<std::string> patterns;
    // The later size check reads the result, so a pattern that fails to compile must stop the test
    // here.
    ASSERT_NO_THROW(patterns = Estimate::patterns());
    EXPECT_EQ(patterns.size(), 4u);
}

TEST(ReviewLines, LongRunsOfBlanksAfterTheLabels) {
    // Blanks on both sides of "¥" (each split of them once tried against the digits).
    const std::string blanks(4000, ' ');
    EXPECT_EQ(Estimate::from("【评审】工期：" + blanks + "x")->days, std::nullopt);
    EXPECT_EQ(Estimate::from("【评审】工期：" + blanks + "¥" + blanks + "5" + blanks + "天")->days, number("5"));
    EXPECT_EQ(Estimate::from("【评审】成本：" + blanks + "¥" + blanks + "x 元")->cost, std::nullopt);
    std::string labels = "【评审】";
    // A thousand cost labels without a figure come before the one that has it, so the search has
    // to get past each of them to reach 12.
    for (int n = 0; n < 1000; ++n) labels += "成本：  ";
    EXPECT_EQ(Estimate::from(labels + "成本：12 元")->cost, number("12"));
}

}  // namespace
}  // namespace brivel
