/*
 * Pins the arithmetic and the rules of a month's figures, all held as Decimal so that sums and
 * comparisons are exact. OperatingMonth derives balance, gap and a cost breakdown from its
 * optional figures and source text, and validate() reports the first broken rule as ClientError,
 * including those of the contributions in goals. The remaining tests cover attainment, the review
 * text, suggested metrics and the JSON form.
 */
#include "BrivelCore/Workspace/Operations.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {
namespace {

// Parses from text so that a value such as 0.1 never passes through a double; whole numbers are
// assigned directly.
Decimal number(std::string_view text) { return Decimal::parse(text).value(); }

// A missing target or actual stays unset, which the rules treat differently from zero: a cap may
// be 0 but may not be absent.
Contribution goal(std::string metric, std::string unit, bool lower, std::optional<std::string_view> target,
                  std::optional<std::string_view> actual = std::nullopt, std::string evidence = "") {
    Contribution contribution(std::move(metric), std::move(unit), "推动收入", lower);
    if (target) contribution.target = number(*target);
    if (actual) contribution.actual = number(*actual);
    contribution.evidence = std::move(evidence);
    return contribution;
}

std::string refusal(const OperatingMonth& month) {
    try {
        month.validate();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "accepted";
}

// Drops the ids, which differ on every costBreakdown() call, so that only names and amounts are
// compared.
std::vector<std::pair<std::string, std::string>> named(const std::vector<CostItem>& items) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& item : items) result.emplace_back(item.name, item.amount.text());
    return result;
}

using Named = std::vector<std::pair<std::string, std::string>>;

TEST(OperatingMonthTest, FiguresAreExactDecimals) {
    OperatingMonth month;
    EXPECT_FALSE(month.balance());
    month.revenue = number("0.3");
    month.costs = number("0.1");
    // Revenue and costs alone give a balance but no gap, which also needs a target.
    EXPECT_FALSE(month.gap());
    month.target = number("0.2");
    // Through double, 0.3 - 0.1 is 0.19999999999999998 and the gap would not be zero.
    EXPECT_EQ(month.balance(), number("0.2"));
    EXPECT_EQ(month.gap(), Decimal(0));
    // The gap is target minus balance: 0.15 - 0.2 = -0.05, so a negative value means the target
    // has been exceeded.
    month.target = number("0.15");
    EXPECT_EQ(month.gap()->text(), "-0.05");
}

TEST(OperatingMonthTest, CostsAreItemisedFromTheSource) {
    OperatingMonth month;
    // The words 月费 before 设计 do not become part of the name. The items found add up to 100 + 200 =
    // 300, equal to the costs, and that match is what makes the text usable as a breakdown.
    month.source = "服务器 100元，月费 设计 200 元";
    month.costs = 300;
    EXPECT_EQ(named(month.costBreakdown()), (Named{{"服务器", "100"}, {"设计", "200"}}));
    const auto first = month.costBreakdown();
    EXPECT_NE(first[0].id, month.costBreakdown()[0].id);  // new items on every call

    // Now the items miss the total by 50. The answer is empty, since a partial list would look
    // complete.
    month.costs = 350;
    EXPECT_TRUE(month.costBreakdown().empty());

    // Amounts that a double would not add up exactly.
    month.source = "云服务 0.1 元；域名 0.2元";
    month.costs = number("0.3");
    EXPECT_EQ(named(month.costBreakdown()), (Named{{"云服务", "0.1"}, {"域名", "0.2"}}));

    // Revenue, target and zero amounts are skipped. Were 500 or 50 counted, the sum would no
    // longer be 300 and the whole breakdown would vanish.
    month.source = "服务器 100元，收入 500元，目标 50 元，赠品 0 元，带宽 200 元";
    month.costs = 300;
    EXPECT_EQ(named(month.costBreakdown()), (Named{{"服务器", "100"}, {"带宽", "200"}}));

    month.source = "服务器 300元";  // a single line is no breakdown
    EXPECT_TRUE(month.costBreakdown().empty());

    // 100 - 100 equals the costs of 0, yet nothing is returned: a negative amount cannot be used
    // to make the sum fit.
    month.costs = 0;
    month.source = "服务器 100元，带宽 -100 元";
    EXPECT_TRUE(month.costBreakdown().empty());

    month.costItems = std::vector<CostItem>{};
    EXPECT_TRUE(month.costBreakdown().empty());
    // The costs are still 0 while the item says 7. Kept items are returned without a sum check;
    // comparing them with the total is left to validate().
    month.costItems = std::vector<CostItem>{{"手填", 7}};
    EXPECT_EQ(named(month.costBreakdown()), (Named{{"手填", "7"}}));  // kept items as they are
}

TEST(OperatingMonthTest, ValidationRulesInTheirOrder) {
    struct Case {
        const char* what;
        void (*edit)(OperatingMonth&);
        std::string expected;
    };
    const Case cases[] = {
        {"an empty month", [](OperatingMonth&) {}, "accepted"},
        {"target 0", [](OperatingMonth& m) { m.target = 0; }, "利润目标应大于 0。"},
        {"target 0 before negative revenue",
         [](OperatingMonth& m) {
             // Breaks two rules at once to fix that the target is checked before revenue and
             // costs.
             m.target = 0;
             m.revenue = -1;
         },
         "利润目标应大于 0。"},
        {"revenue -1", [](OperatingMonth& m) { m.revenue = -1; }, "收入和成本不能为负。"},
        {"costs -0.01", [](OperatingMonth& m) { m.costs = number("-0.01"); }, "收入和成本不能为负。"},
        {"revenue with a blank source",
         [](OperatingMonth& m) {
             // A figure needs a source, and one made only of spaces and line breaks counts as
             // missing.
             m.revenue = 10;
             m.source = "\n \n";
         },
         "请标明经营数据的来源和截至日期。"},
        {"items summing to 99 of 100",
         [](OperatingMonth& m) {
             m.costs = 100;
             m.source = "账单";
             // 49 + 50 is 99, one short of the costs of 100; there is no tolerance.
             m.costItems = std::vector<CostItem>{{"甲", 49}, {"乙", 50}};
         },
         "成本明细与总成本不一致。"},
        {"items of 0.1 and 0.2 for 0.3",
         [](OperatingMonth& m) {
             // With doubles 0.1 + 0.2 is 0.30000000000000004 and this correct breakdown would be
             // refused.
             m.costs = number("0.3");
             m.source = "账单";
             m.costItems = std::vector<CostItem>{{"甲", number("0.1")}, {"乙", number("0.2")}};
         },
         "accepted"},
        {"an item without a name",
         [](OperatingMonth& m) {
             m.costs = 1;
             m.source = "账单";
             // The amount matches the costs, so the blank name is the only thing left to refuse.
             m.costItems = std::vector<CostItem>{{" ", 1}};
         },
         "每条成本都要有名称和大于 0 的金额。"},
        {"an item of 0",
         [](OperatingMonth& m) {
             m.costItems = std::vector<CostItem>{{"甲", 0}};
         },
         "每条成本都要有名称和大于 0 的金额。"},
        {"no items for no costs", [](OperatingMonth& m) { m.costItems = std::vector<CostItem>{}; }, "accepted"},
        {"metrics repeating in case and spaces",
         [](OperatingMonth& m) {
             // Trimmed and compared without regard to case, " arr\n" is ARR again. Both goals are
             // valid by themselves, so only the repetition can be the cause.
             m.goals["A"] = {goal("ARR", "元", false, "1"), goal(" arr\n", "元", false, "2")};
         },
         "该员工本月已有同名指标，请直接点击原指标更新。"},
        {"the same metric under two members",
         [](OperatingMonth& m) {
             // Metrics are unique within one member's list, not across the month.
             m.goals["A"] = {goal("ARR", "元", false, "1")};
             m.goals["B"] = {goal("arr", "元", false, "1")};
         },
         "accepted"},
        {"a contribution's own rule",
         [](OperatingMonth& m) { m.goals["A"] = {goal("ARR", "元", false, std::nullopt)}; },
         "请填写指标、单位、经营贡献和目标值。上限目标可设为零。"},
    };
    for (const auto& c : cases) {
        OperatingMonth month;
        c.edit(month);
        EXPECT_EQ(refusal(month), c.expected) << c.what;
    }
}

// Zero is a sensible cap, such as no hours of failure, but a goal to reach must be above it. The
// limit of 100 applies to target and actual alike, and only when the unit is exactly "%"; " %" is
// an ordinary unit.
TEST(ContributionTest, ValidationAndAttainment) {
    const struct {
        const char* what;
        Contribution contribution;
        std::string expected;
    } cases[] = {
        {"a cap of 0", goal("故障时长", "小时", true, "0"), "accepted"},
        {"a goal of 0", goal("验收金额", "元", false, "0"), "请填写指标、单位、经营贡献和目标值。上限目标可设为零。"},
        {"a negative cap", goal("故障时长", "小时", true, "-1"), "请填写指标、单位、经营贡献和目标值。上限目标可设为零。"},
        {"a blank unit", goal("验收金额", " ", false, "5"), "请填写指标、单位、经营贡献和目标值。上限目标可设为零。"},
        {"an actual without evidence", goal("验收金额", "元", false, "5", "3", "\n"), "实际值必须非负，并附上依据和截至日期。"},
        {"a negative actual", goal("验收金额", "元", false, "5", "-3", "账本"), "实际值必须非负，并附上依据和截至日期。"},
        {"120 percent", goal("采用率", "%", false, "50", "120", "统计"), "百分比不能超过 100。"},
        {"a target above 100 percent", goal("采用率", "%", false, "100.5"), "百分比不能超过 100。"},
        {"120 in a unit of space and percent", goal("采用率", " %", false, "50", "120", "统计"), "accepted"},
    };
    for (const auto& c : cases) {
        std::string outcome = "accepted";
        try {
            c.contribution.validate();
        } catch (const ClientError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.expected) << c.what;
    }

    // Meeting the target exactly counts in both directions: 5 against a cap of 5 is attained, 6 is
    // not. Without an actual the answer is nullopt, so "not measured" is never shown as a failure.
    EXPECT_EQ(goal("m", "u", true, "5", "5").attained(), true);
    EXPECT_EQ(goal("m", "u", true, "5", "6").attained(), false);
    EXPECT_EQ(goal("m", "u", true, "5").attained(), std::nullopt);
    // Compared by value, so 0.30 reaches 0.3 despite the different spelling.
    EXPECT_EQ(goal("m", "u", false, "0.3", "0.30").attained(), true);
    EXPECT_EQ(goal("m", "u", false, "0.3", "0.29").attained(), false);
}

TEST(OperatingMonthTest, ReviewRequest) {
    const Role member{"A", "小李", "开发", {}, 0, std::nullopt};
    OperatingMonth month;
    EXPECT_FALSE(month.reviewDraft(member, "2025 年 3 月"));
    // An entry with an empty list is treated like no entry: there is nothing to review, so no
    // draft.
    month.goals["A"] = {};
    EXPECT_FALSE(month.reviewDraft(member, "2025 年 3 月"));

    // The key "A" is the member's rawValue. The draft writes 12.50 as 12.5 and names missing
    // values as such. It does not validate first: the second goal has no target, which validate()
    // would refuse.
    month.goals["A"] = {goal("验收金额", "元", false, "12.50", "3000", "账本"), goal("故障时长", "小时", true, std::nullopt)};
    EXPECT_EQ(month.reviewDraft(member, "2025 年 3 月"),
              "@小李 请复盘 2025 年 3 月：「验收金额」目标≥12.5元，实际3000元；「故障时长」目标未设定，实际未录入。"
              "说明给客户带来的变化、对收入或成本的影响和依据。缺数据就指出缺口，不估算利润。提出下一步最值得做的一件事和验收标准，先不要执行。");
}

TEST(ContributionTest, SuggestionsPerDepartment) {
    const auto engineering = Contribution::suggestions(Department::engineering);
    ASSERT_EQ(engineering.size(), 3u);
    EXPECT_EQ(engineering[1].metric, "故障阻断客户使用时长");
    EXPECT_EQ(engineering[1].unit, "小时");
    EXPECT_TRUE(engineering[1].lowerIsBetter);
    // Suggestions come without figures and must be given a target before they pass validate().
    EXPECT_FALSE(engineering[1].target || engineering[1].actual);
    // Each call creates new identifiers, so the same suggestion taken twice gives two separate
    // contributions.
    EXPECT_NE(engineering[0].id, Contribution::suggestions(Department::engineering)[0].id);
    EXPECT_EQ(Contribution::suggestions(Department::hr).size(), 2u);
    const auto marketing = Contribution::suggestions(Department::marketing);
    ASSERT_EQ(marketing.size(), 2u);
    EXPECT_EQ(marketing[1].unit, "元/家");
    EXPECT_TRUE(marketing[1].lowerIsBetter);
    EXPECT_TRUE(Contribution::suggestions(Department::other).empty());
}

TEST(OperatingMonthTest, JsonKeepsAmountsAsWritten) {
    OperatingMonth month;
    // These 22 significant digits are more than a double can hold, so the text check below fails
    // if encoding goes through floating point.
    month.revenue = number("12345678901234567890.12");
    month.source = "账本 / 3 月";
    Contribution contribution = goal("ARR", "元", false, "0.1");
    month.goals["A"] = {contribution};
    const CostItem item("服务器", number("0.3"));
    month.costItems = std::vector<CostItem>{item};

    const std::string text = encodeJson(month);
    EXPECT_NE(text.find("\"revenue\":12345678901234567890.12"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"costs\""), std::string::npos);
    EXPECT_NE(text.find("\"id\":\"" + item.id.text() + "\""), std::string::npos);
    EXPECT_EQ(decodeJson<OperatingMonth>(text), month);

    // Source and goals are required even when empty, while the figures may be absent and unknown
    // keys are ignored.
    EXPECT_THROW(decodeJson<OperatingMonth>(R"({"goals": {}})"), DecodingError);
    EXPECT_THROW(decodeJson<OperatingMonth>(R"({"source": ""})"), DecodingError);
    EXPECT_EQ(decodeJson<OperatingMonth>(R"({"source": "", "goals": {}, "extra": 1})"), OperatingMonth());
}

}  // namespace
}  // namespace brivel
