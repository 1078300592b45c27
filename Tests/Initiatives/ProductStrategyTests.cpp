/*
 * Checks how a strategy is read from two texts, research and proposal: which gaps are listed,
 * which decision results and when building is allowed. Small builders assemble labelled rows, and
 * the tables vary one kind of row while the rest stays fixed, so a changed result points at that
 * row. The later tests go through an initiative, whose research and proposal steps supply the same
 * two texts. Gap messages are compared as whole strings, so a change of wording breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Regex.hpp"
#include "Initiatives/InitiativeSupport.hpp"

namespace brivel {
namespace {

using namespace testing;

const std::string competitors =
    "【竞品】排班宝 | https://paiban.example.com/pricing | 手工拖拽\n"
    "【竞品】ShiftGo | https://shiftgo.example.org/ | 只支持英文\n"
    "【用户证据】三家门店店长访谈\n【差异】按门店汇总工时\n";
const std::string investment = "【投入】已付款 | docs/receipt.pdf | 门店A预付 2000 元试点\n";
const std::string demandGap = "补充两份独立的用户需求来源，写明谁在哪一步遇到了问题。";
const std::string investmentGap = "缺本项目的付款、预算或具体试点承诺记录。";
const std::string decisionGap = "请产品负责人给出唯一的开发、验证或停止建议及依据。";

// The first row always states the problem 店长重复录入. Passing that same text as users makes both rows
// describe one problem, which counts as a gap even when the two sources differ.
std::string demand(const std::string& first, const std::string& second, const std::string& users = "") {
    return "【需求来源】" + first + " | 店长重复录入\n【需求来源】" + second + " | " + (users.empty() ? "店员换班" : users) + "\n";
}

std::vector<std::string> researchGaps(const std::string& research) {
    return Initiative::Strategy(research, completeProposal).gaps;
}

TEST(ProductStrategy, CompleteEvidenceAllowsBuilding) {
    const Initiative::Strategy strategy(completeResearch, completeProposal);
    EXPECT_EQ(strategy.gaps, std::vector<std::string>{});
    EXPECT_EQ(strategy.decision, "开发");
    EXPECT_TRUE(strategy.allowsBuild());
    // The market row takes three fields, pricing and promotion four. With no gap left, the
    // decision alone withholds building: 验证 is accepted but does not allow it.
    const Initiative::Strategy verify(completeResearch, "【判断】验证 | 先试点\n【市场】a | b | c\n【定价】a | b | c | d\n【宣发】a | b | c | d");
    EXPECT_TRUE(verify.gaps.empty());
    EXPECT_FALSE(verify.allowsBuild());
}

TEST(ProductStrategy, EmptyTextsGiveEveryGap) {
    const Initiative::Strategy strategy("", "");
    EXPECT_EQ(strategy.decision, "待补证");
    // Vector equality also fixes the order: competitor research first, then demand, investment,
    // decision and the three plan rows.
    EXPECT_EQ(strategy.gaps,
              (std::vector<std::string>{*Initiative::researchGap(""), demandGap, investmentGap, decisionGap,
                                        "【市场】缺少可审核的方案，补齐对应字段。", "【定价】缺少可审核的方案，补齐对应字段。",
                                        "【宣发】缺少可审核的方案，补齐对应字段。"}));
}

TEST(ProductStrategy, DemandSources) {
    // Two rows must name different sources. Web sources are normalised first: host case, a leading
    // www, a trailing slash, the fragment, and utm_ and ref parameters are ignored, but page=2 and
    // page=3 stay distinct. Reddit links compare by post id, whatever the subdomain, title or
    // letter case.
    struct Case {
        std::string rows;
        // File sources need a relative path with an extension; absolute, home, parent-directory
        // and dot-file paths count as no source. A full-width ｜ does not divide fields, while a
        // list dash before the label is tolerated. An extra row does not spoil two good ones.
        bool gap;
    } const cases[] = {
        {demand("https://WWW.Forum.Example.com/t/1", "https://forum.example.com/t/1/?utm_source=x&REF=y#top"), true},
        {demand("https://forum.example.com/t/1?page=2&utm_medium=m", "https://forum.example.com/t/1?page=3"), false},
        {demand("https://forum.example.com/t/1", "docs/interview-1.md", "店长重复录入"), true},
        {demand("https://forum.example.com/t/1", "docs/interview-1.md") + "【需求来源】a | b | c\n", false},
        {"【需求来源】https://a.example.com/1 ｜ 店长\n【需求来源】docs/a.md ｜ 店员\n", true},
        {demand("https://www.reddit.com/r/x/comments/abc123/title/", "https://old.reddit.com/r/x/comments/ABC123/"), true},
        {demand("https://redd.it/abc123", "https://np.reddit.com/r/y/comments/abc123"), true},
        {demand("https://redd.it/abc123", "https://m.reddit.com/r/y/comments/def456"), false},
        {demand("https://reddit.com/r/y/", "docs/a.md"), true},  // no post named: no source
        {demand("http://forum.example.com/t/1", "docs/a.md"), true},
        {demand("/Users/me/notes.md", "docs/a.md"), true},
        {demand("~/notes.md", "docs/a.md"), true},
        {demand("docs/../a.md", "docs/b.md"), true},
        {demand("docs/readme", "docs/b.md"), true},
        {demand("docs/.env", "docs/b.md"), true},
        {demand("docs//./a.md", "docs/a.md/"), true},  // one standardised path
        {demand("- ignored", "docs/b.md"), true},
        {"- " + demand("docs/a.md", "docs/b.md"), false},
    };
    for (const Case& c : cases) {
        const auto gaps = researchGaps(competitors + c.rows + investment);
        EXPECT_EQ(std::find(gaps.begin(), gaps.end(), demandGap) != gaps.end(), c.gap) << c.rows;
    }
}

TEST(ProductStrategy, InvestmentAndDecisionRows) {
    const std::string sources = demand("docs/a.md", "docs/b.md");
    struct Case {
        std::string investment;
        // Exactly one usable row is wanted: two paid or budgeted rows leave the gap open, just as
        // an empty last field or the status 未验证 does.
        bool gap;
    } const cases[] = {
        {"- 【投入】已付款 | docs/receipt.pdf | 门店A预付\n", false},
        {"【投入】已承诺试点 | https://mail.example.com/thread/9 | 两家门店试用一个月\n", false},
        {"【投入】未验证 | 无 | 下一步验证办法\n", true},
        {"【投入】已付款 | docs/receipt.pdf | \n", true},
        {"【投入】已付款 | docs/receipt.pdf | a\n【投入】已有预算 | docs/b.pdf | b\n", true},
    };
    for (const Case& c : cases) {
        const auto gaps = researchGaps(competitors + sources + c.investment);
        EXPECT_EQ(std::find(gaps.begin(), gaps.end(), investmentGap) != gaps.end(), c.gap) << c.investment;
    }

    const std::string plan = "【市场】a | b | c\n【定价】a | b | c | d\n【宣发】a | b | c | d\n";
    // Two judgement rows leave the decision open even though both say 开发, and so does a verb
    // outside the accepted ones, such as 做 below.
    const Initiative::Strategy twice(completeResearch, "【判断】开发 | 甲\n【判断】开发 | 乙\n" + plan);
    EXPECT_EQ(twice.decision, "待补证");
    EXPECT_EQ(twice.gaps, std::vector<std::string>{decisionGap});
    EXPECT_EQ(Initiative::Strategy(completeResearch, "【判断】做 | 甲\n" + plan).decision, "待补证");
}

TEST(ProductStrategy, PlanRows) {
    struct Case {
        std::string proposal;
        // A plan row fails when a field is missing, holds a placeholder such as 待定 or a dash, or
        // repeats another field, and also when its label occurs twice.
        std::vector<std::string> gaps;
    } const cases[] = {
        {"【市场】a | b\n【定价】a | b | c | d\n【宣发】a | b | c | d", {"【市场】缺少可审核的方案，补齐对应字段。"}},
        {"【市场】a | b | c\n【定价】a | b | c | 待定\n【宣发】a | b | c | d", {"【定价】缺少可审核的方案，补齐对应字段。"}},
        {"【市场】a | b | c\n【定价】a | b | b | d\n【宣发】a | b | c | -", {"【定价】缺少可审核的方案，补齐对应字段。",
                                                                         "【宣发】缺少可审核的方案，补齐对应字段。"}},
        {"【市场】a | b | c\n【市场】a | b | c\n【定价】a | b | c | d\n【宣发】a | b | c | d",
         {"【市场】缺少可审核的方案，补齐对应字段。"}},
    };
    for (const Case& c : cases) {
        const Initiative::Strategy strategy(completeResearch, "【判断】开发 | 依据\n" + c.proposal);
        EXPECT_EQ(strategy.gaps, c.gaps) << c.proposal;
        // A faulty plan row adds a gap but leaves the stated decision as it is.
        EXPECT_EQ(strategy.decision, "开发");
    }
}

TEST(ProductStrategy, StrategyOfAnInitiativeReadsResearchAndProposalWhateverTheirStatus) {
    Initiative initiative = intake();
    stepOf(initiative, Kind::research).result = completeResearch;
    stepOf(initiative, Kind::proposal).result = completeProposal;
    EXPECT_TRUE(initiative.strategy().allowsBuild());
}

TEST(ProductStrategy, ReassessDemand) {
    Initiative initiative = deciding();
    // A second research step, already done, proves that the reset reaches duplicates and not just
    // the first step of a kind.
    initiative.steps.push_back(freshStep(Kind::research));
    initiative.steps.back().status = Status::done;
    initiative.reassessDemand("  新访谈三份 \n", false);
    EXPECT_EQ(initiative.stage, Stage::preparing);
    EXPECT_EQ(initiative.researchNotes, "新访谈三份");
    EXPECT_FALSE(initiative.publicResearch);
    // The comparison relies on the declaration order of Kind: works up to proposal belong to the
    // preparation that is redone.
    for (const Initiative::Step& step : initiative.steps)
        if (step.work.kind <= Kind::proposal) {
            EXPECT_EQ(step, freshStep(step.work)) << step.work.rawValue();
        }
    EXPECT_EQ(initiative.ready(), std::vector<Work>{Kind::research});

    // The candidate is taken by value, so each call works on its own copy and reports whether the
    // reassessment was a no-op.
    const auto unchanged = [](Initiative candidate, const std::string& notes) {
        const Initiative before = candidate;
        candidate.reassessDemand(notes, true);
        return candidate == before;
    };
    Initiative approved = deciding();
    approved.approved = Date{1};
    EXPECT_TRUE(unchanged(approved, "笔记"));
    EXPECT_TRUE(unchanged(intake(), "笔记"));
    EXPECT_TRUE(unchanged(deciding(), " \n "));
    // Notes over the limit are refused as a whole, not cut: 8001 characters change nothing, 8000
    // go through.
    EXPECT_TRUE(unchanged(deciding(), std::string(8001, 'a')));
    EXPECT_FALSE(unchanged(deciding(), std::string(8000, 'a')));
}

TEST(ProductStrategy, ProposedLesson) {
    struct Case {
        Status status;
        std::string result;
        // A lesson comes from a done proposal, from the first line that starts with the label.
        // Leading blanks before the label, a blank text or 301 characters give none; 300 are still
        // accepted.
        std::optional<std::string> lesson;
    } const cases[] = {
        {Status::done, "总结\n【复盘】 先确认付费意愿再开发 \n【复盘】第二条", "先确认付费意愿再开发"},
        {Status::running, "【复盘】先确认付费意愿", std::nullopt},
        {Status::done, "  【复盘】先确认付费意愿", std::nullopt},
        {Status::done, "【复盘】" + std::string(300, 'a'), std::string(300, 'a')},
        {Status::done, "【复盘】" + std::string(301, 'a'), std::nullopt},
        {Status::done, "【复盘】  ", std::nullopt},
    };
    for (const Case& c : cases) {
        Initiative initiative = intake();
        setStatus(initiative, {Kind::proposal}, c.status, c.result);
        EXPECT_EQ(initiative.proposedLesson(), c.lesson) << c.result;
    }
}

}  // namespace
}  // namespace brivel
