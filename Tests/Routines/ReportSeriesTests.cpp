/*
 * Checks how the tables of a report become numeric series that can be drawn. Single readers come
 * first: labels as periods, cells as numbers with units. The table tests then run them together
 * through extract, with the results written as short lines by described, and show which tables are
 * refused as a whole by an empty list. Further tests cover the size limits, units stated in
 * headings, and the text for the change between the last two values, which depends on the locale
 * in force.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Routines/ReportSeries.hpp"
#include "Support/Locale.hpp"

namespace brivel::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// "name [unit] label=value ... (time, trend)" per series, for compact expectations.
std::vector<std::string> described(const std::vector<ReportSeries>& series) {
    std::vector<std::string> lines;
    for (const ReportSeries& one : series) {
        std::string line = one.name() + " [" + one.unit() + "]";
        for (const auto& point : one.points()) {
            char value[32];
            // %g prints 10.0 as 10 and keeps six significant digits, so expected values must get
            // by with those. snprintf is bound to the buffer's size.
            std::snprintf(value, sizeof value, "%g", point.value);
            line += " " + point.label + "=" + value;
        }
        // Three states are told apart: no mark for categories, (time) for periods in order and
        // (trend) for periods that also form a trend.
        if (one.chronological()) line += one.isTrend() ? " (trend)" : " (time)";
        lines.push_back(line);
    }
    return lines;
}

TEST(ReportSeriesTests, PeriodsAreReadAsOneKindOnOneAxis) {
    // Values of one kind are numbered so that neighbours differ by 1. The first quarter of 2024 is
    // 2024 * 4 + 1 = 8097, and 2024Q4 with 8100 is followed by 2025Q1 with 8101. Months use year *
    // 12 + month, days count from 1970-01-01 and weekdays from Monday as 0. A quarter without a
    // year is a kind of its own and does not share an axis with 2024Q2.
    const struct {
        const char* label;
        std::optional<ReportSeries::Period> period;
    } cases[] = {
        {"2024年第一季度", ReportSeries::Period{"年Q", 8097}},
        {"2024Q2", ReportSeries::Period{"年Q", 8098}},
        {"2024-Q3", ReportSeries::Period{"年Q", 8099}},
        {"fy2024 q4", ReportSeries::Period{"年Q", 8100}},  // upper-cased, blanks removed
        {"第二季度", ReportSeries::Period{"Q", 2}},
        {"Q5", std::nullopt},
        {"2024", ReportSeries::Period{"年", 2024}},
        {"FY2023", ReportSeries::Period{"年", 2023}},
        {"2024年度", ReportSeries::Period{"年", 2024}},
        {"2025年上半年", ReportSeries::Period{"上半年", 2025}},
        {"2025前三季度", ReportSeries::Period{"前三季度", 2025}},
        {"1899年", std::nullopt},
        {"2024年3月", ReportSeries::Period{"年月", 2024 * 12 + 3}},
        {"2024.03", ReportSeries::Period{"年月", 2024 * 12 + 3}},
        {"2024-02-29", ReportSeries::Period{"年月日", 19782}},
        {"2024 年 2 月 29 日", ReportSeries::Period{"年月日", 19782}},
        {"1969/12/31", ReportSeries::Period{"年月日", -1}},
        {"2024-02-30", std::nullopt},  // no such day: not carried into March
        {"2023-02-29", std::nullopt},
        {"2024-13", std::nullopt},
        {"3月", ReportSeries::Period{"月", 3}},
        {"03月", ReportSeries::Period{"月", 3}},
        {"13月", std::nullopt},
        {"周一", ReportSeries::Period{"星期", 0}},
        {"星期天", ReportSeries::Period{"星期", 6}},
        {"礼拜日", ReportSeries::Period{"星期", 6}},
        {"产品A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportSeries::Period::read(c.label), c.period) << c.label;
}

TEST(ReportSeriesTests, NumbersKeepTheirUnitAndRefuseWhatIsNoNumber) {
    // Scale words stay in the unit and do not multiply the value: ¥12万 is 12 with the unit ¥万, the
    // sign in front joined to the text behind. Commas are accepted only between proper groups of
    // three digits, so 12,34 is no number.
    const struct {
        const char* cell;
        std::optional<ReportSeries::Number> number;
    } cases[] = {
        {"1,234.5万元", ReportSeries::Number{1234.5, "万元"}},
        {"¥12万", ReportSeries::Number{12, "¥万"}},
        {"+25%", ReportSeries::Number{25, "%"}},
        {"−3.5％", ReportSeries::Number{-3.5, "%"}},
        {"1 234", ReportSeries::Number{1234, ""}},
        {"5 万元", ReportSeries::Number{5, "万元"}},
        {"1，000", ReportSeries::Number{1000, ""}},
        {"$1,000,000", ReportSeries::Number{1e6, "$"}},
        {"3.5k", ReportSeries::Number{3.5, "k"}},
        {"12个月", ReportSeries::Number{12, "个月"}},
        {"8千台", ReportSeries::Number{8, "千台"}},
        {"99000000000000000000", ReportSeries::Number{9.9e19, ""}},
        {"100000000000000000000", std::nullopt},  // 1e20 and beyond
        {"12,34", std::nullopt},
        {"1,2345", std::nullopt},
        {"12.", std::nullopt},
        {"1e5", std::nullopt},
        {"12 元/件", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportSeries::number(c.cell), c.number) << c.cell;
}

TEST(ReportSeriesTests, TablesGiveTheirSeries) {
    // A trend needs consecutive periods and more than two of them. Quarters 8097, 8098, 8099 form
    // one; 8097, 8099, 8100 have a gap and are merely in time order, as are the two quarters of
    // the first table.
    const struct {
        const char* what;
        Rows rows;
        std::vector<std::string> series;
    } cases[] = {
        {"periods across the header, other columns ignored",
         {{"产品", "2024Q1", "2024Q2", "备注"}, {"A", "10", "12", "x"}, {"B", "3", "4", "y"}},
         {"A [] 2024Q1=10 2024Q2=12 (time)", "B [] 2024Q1=3 2024Q2=4 (time)"}},
        {"one period in the header", {{"产品", "2024Q1", "渠道"}, {"A", "10", "12"}}, {}},
        {"months down the first column",
         {{"月份", "收入"}, {"1月", "10"}, {"2月", "12"}, {"3月", "15"}, {"4月", "11"}, {"5月", "18"}, {"6月", "20"}},
         {"收入 [] 1月=10 2月=12 3月=15 4月=11 5月=18 6月=20 (trend)"}},
        {"a total row makes a category table, whose period labels are refused",
         {{"月份", "收入"}, {"1月", "10"}, {"2月", "12"}, {"3月", "15"}, {"合计", "37"}},
         {}},
        {"periods sorted, unevenly spaced",
         {{"季度", "收入（万元）"}, {"2024Q3", "9"}, {"2024Q1", "7"}, {"2024Q4", "10"}},
         {"收入（万元） [万元] 2024Q1=7 2024Q3=9 2024Q4=10 (time)"}},
        {"quarters written three ways",
         {{"季度", "营收"}, {"2024年第一季度", "1"}, {"2024Q2", "2"}, {"2024-Q3", "3"}},
         {"营收 [] 2024年第一季度=1 2024Q2=2 2024-Q3=3 (trend)"}},
        {"kinds that differ", {{"年份", "营收"}, {"2023年", "1"}, {"2024年", "2"}, {"2025年上半年", "3"}}, {}},
        {"a category table gives one series per measure",
         {{"产品", "销量", "收入"}, {"A", "10台", "1.5万元"}, {"B", "8台", "1.2万元"}, {"小计", "18台", "2.7万元"}},
         {"销量 [台] A=10 B=8", "收入 [万元] A=1.5 B=1.2"}},
        {"a metric table leaves out its comparison columns",
         {{"指标", "2024年", "2025年预测", "同比"}, {"收入", "100", "120", "+20%"}, {"利润", "10", "15", "+50%"}},
         {}},  // 2024年 alone is one header period: nothing
        {"a metric table without periods",
         {{"财务指标", "实际", "目标", "同比", "备注"}, {"收入", "100万", "120万", "+5%", "-"}, {"利润", "10万", "15万", "x", ""}},
         {"收入 [万] 实际=100 目标=120", "利润 [万] 实际=10 目标=15"}},
        {"a metric table with one value column", {{"指标", "实际", "环比"}, {"收入", "100", "+5%"}}, {}},
        {"a heading word over rows that are not periods", {{"时间", "收入"}, {"上周", "10"}, {"本周", "12"}}, {}},
        {"two unit texts", {{"渠道", "转化"}, {"A", "12.3%"}, {"B", "15"}}, {}},
        {"a cell that is no number", {{"渠道", "线索"}, {"A", "12"}, {"B", "-"}}, {}},
        {"a cell too large", {{"渠道", "线索"}, {"A", "12"}, {"B", "100000000000000000000"}}, {}},
        {"a stated unit beats nothing, the cells' own unit beats the stated one",
         {{"产品", "营收（万元）", "成本（万元）"}, {"A", "¥12", "3"}, {"B", "¥15", "4"}},
         {"营收（万元） [¥] A=12 B=15", "成本（万元） [万元] A=3 B=4"}},
        {"two equal labels", {{"渠道", "线索"}, {"A", "1"}, {"A", "2"}}, {}},
        {"ragged rows", {{"渠道", "线索"}, {"A", "1", "x"}, {"B", "2"}}, {}},
        {"only a header", {{"渠道", "线索"}}, {}},
    };
    // A refusal covers the whole table: a single "-" among the values of a measure leaves no
    // series, not one with a point less. The text in what names the case when a check fails.
    for (const auto& c : cases) EXPECT_EQ(described(ReportSeries::extract(c.rows)), c.series) << c.what;

    // The fallback unit comes last.
    const Rows plain{{"渠道", "线索"}, {"A", "1"}, {"B", "2"}};
    // With no unit in the cells or the heading, the one passed in is used. The next check states 家
    // in the heading, and that beats the passed 人.
    EXPECT_EQ(ReportSeries::extract(plain, "人").front().unit(), "人");
    const Rows stated{{"渠道", "线索（家）"}, {"A", "1"}, {"B", "2"}};
    EXPECT_EQ(ReportSeries::extract(stated, "人").front().unit(), "家");
}

TEST(ReportSeriesTests, TheBoundsCapATable) {
    Rows wide{{"渠道"}, {"A"}, {"B"}};
    // One label column and 80 measures make 81 columns, one too many.
    for (int i = 1; i <= 80; ++i) {
        wide[0].push_back("列" + std::to_string(i));
        wide[1].push_back("1");
        wide[2].push_back("2");
    }
    EXPECT_TRUE(ReportSeries::extract(wide).empty());  // 81 columns
    // The header loses its cell along with the rows, as ragged tables are refused for that alone.
    // The 80 columns left are a label and 79 measures, hence 79 series.
    for (auto& row : wide) row.pop_back();
    EXPECT_EQ(ReportSeries::extract(wide).size(), 79u);

    Rows tall{{"月份", "收入"}};
    // The month runs fastest and the day rises after twelve rows: i = 0 gives 2020-1-1, i = 12
    // gives 2020-1-2 and i = 48 gives 2020-1-5. No date occurs twice, so equal labels cannot be
    // the reason for the refusal, and dropping one row to reach 48 points is enough to pass.
    for (int i = 0; i < 49; ++i) tall.push_back({"2020-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i / 12), "1"});
    EXPECT_TRUE(ReportSeries::extract(tall).empty());  // 49 points
    tall.pop_back();
    EXPECT_EQ(ReportSeries::extract(tall).size(), 1u);
}

TEST(ReportSeriesTests, StatedUnits) {
    // A unit is read from brackets of either width or after 单位, without surrounding blanks or the
    // closing 。. A compound such as 万元/月 gives none.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"营收（万元）", "万元"}, {"单位：万元", "万元"}, {"单位为 件。", "件"}, {"转化率(%)", "%"},
        {"收入（万美元）", "万美元"}, {"（ 倍 ）", "倍"}, {"单位：万元/月", std::nullopt}, {"收入", std::nullopt},
    };
    for (const auto& [text, unit] : cases) EXPECT_EQ(ReportSeries::statedUnit(text), unit) << text;
}

TEST(ReportSeriesTests, ChangeTextsRoundHalfToEvenInTheCurrentLocale) {
    // Builds a series of two months and returns its change. The word "refused" stands for a table
    // without a series, which would otherwise look like a series without a change.
    const auto change = [](const std::string& header, const std::string& previous, const std::string& last) {
        const auto series = ReportSeries::extract({{"月份", header}, {"1月", previous}, {"2月", last}});
        return series.empty() ? std::optional<std::string>("refused") : series.front().change();
    };
    {
        // The block ends the life of this locale object before the German one is made, so the two
        // do not overlap.
        const ScopedLocale english("en_US");
        // A percentage is given only if both values are positive; otherwise the change is the
        // plain difference with its unit. Percentages themselves differ in points: 80% to 100% is
        // +20, not +25%. From 1000 to 13345.678 the rise is 12345.678 / 1000 = 1234.5678%, shown
        // as +1,234.57%. The ties 0.125 and 0.375 are exact in binary, so they test the rounding
        // rule and not a representation error.
        const struct {
            const char* header;
            const char* previous;
            const char* last;
            std::optional<std::string> change;
        } cases[] = {
            {"收入", "80万元", "100万元", "+25%"},
            {"转化率", "80%", "100%", "+20 个百分点"},
            {"收入", "0万元", "5万元", "+5万元"},           // no rise over nothing
            {"利润", "-20万元", "10万元", "+30万元"},       // nor over a loss
            {"利润", "20万元", "-10万元", "-30万元"},       // nor down to one
            {"收入", "100万元", "90万元", "-10%"},
            {"收入", "5", "5", "0%"},
            {"线索", "0", "0", "0"},
            {"收入", "1000元", "13345.678元", "+1,234.57%"},
            {"转化率", "100%", "100.125%", "+0.12 个百分点"},  // a tie goes to the even digit
            {"转化率", "100%", "100.375%", "+0.38 个百分点"},
            {"转化率", "100.5%", "100%", "-0.5 个百分点"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(change(c.header, c.previous, c.last), c.change) << c.previous << " → " << c.last;
        }
    }
    const ScopedLocale german("de_DE");
    // The same values as in the English table, with the group and decimal signs exchanged.
    EXPECT_EQ(change("收入", "1000元", "13345.678元"), "+1.234,57%");

    // Category series have no change.
    EXPECT_EQ(ReportSeries::extract({{"渠道", "线索"}, {"A", "1"}, {"B", "2"}}).front().change(), std::nullopt);
}

}  // namespace
}  // namespace brivel::testing
