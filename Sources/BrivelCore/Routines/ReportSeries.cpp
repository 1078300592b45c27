/*
 * Turns the text cells of a report table into numeric series for charts. extract looks at the
 * header and the first column to decide whether a series runs along a row or down a column, and
 * gathers a name with its label and cell pairs for each. series then reads the cells with number
 * and the labels with Period::read, and refuses the whole candidate when one of them does not fit,
 * so a chart never shows a partly read series. Finished series keep their points in time order
 * when the labels are periods, and change relies on that order.
 */
#include "BrivelCore/Routines/ReportSeries.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/NumberFormat.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Rows include the header. A table over the row or column limit gives nothing at all, while the
// point limit is checked in series and refuses just the one candidate.
constexpr std::size_t maximumRows = 500;
constexpr std::size_t maximumColumns = 80;
constexpr std::size_t maximumPoints = 48;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again.
std::string replacing(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Compares the whole text, while containsAny below accepts a word anywhere inside it: "同比增幅"
// contains "同比" but is not among a list holding just "同比".
bool among(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != text.npos; });
}

std::int64_t integer(std::string_view digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The rows left out of a series read down the first column.
bool totalRow(std::string_view first) { return among(first, {"合计", "小计", "总计"}); }

}  // namespace

// The cell must be one number with an optional currency sign before it and an optional unit after
// it. The sign of the number follows the currency, so "¥-5" is read and "-¥5" is refused, as are
// "约5" and an empty cell.
std::optional<ReportSeries::Number> ReportSeries::number(std::string_view cell) {
    std::string text(cell);
    // Spaces and full-width signs are evened out first, so that "1，234 万元" and "1,234万元" give the
    // same number and unit.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    text = replacing(std::move(text), "，", ",");
    text = replacing(std::move(text), "−", "-");
    text = replacing(std::move(text), "％", "%");
    static const Regex pattern(
        "^([¥￥$€£]?)([+-]?(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\\.[0-9]+)?)"
        "(%|[万亿千百]*(?:美元|元|人民币|[件台人家吨套笔单个次份])|万|亿|倍|小时|天|个月|分钟|USD|CNY|RMB|[kKmMbB])?$");
    const std::optional<RegexMatch> match = pattern.firstMatch(text);
    if (!match) return std::nullopt;
    std::string digits(match->text(2));
    // The pattern has already required groups of three after a comma ("1,23" is refused), so
    // dropping the commas cannot join a malformed number.
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    // from_chars reads no leading "+" and never depends on the process locale.
    const std::string_view unsigned_ = std::string_view(digits).substr(digits.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    if (error != std::errc() || end != unsigned_.data() + unsigned_.size()) return std::nullopt;
    if (!std::isfinite(value) || std::fabs(value) >= 1e20) return std::nullopt;
    // The unit is kept as written, currency sign first. Since series compares units as text, "¥5"
    // and "5元" do not fit in one series.
    return Number{value, std::string(match->text(1)) + std::string(match->text(3))};
}

// A unit counts only after "单位" or an opening bracket, and only when a closing mark, white space
// or the end follows. "营收(万元/月)" therefore states none, because "/" comes after "万元".
std::optional<std::string> ReportSeries::statedUnit(std::string_view text) {
    static const Regex pattern(
        "(?:单位[为:：]?|[(（])\\s*([万亿千百]*(?:美元|人民币|元|件|台|人|家|吨|套|笔|单|个|次|份)|%|倍|USD|CNY|RMB|万|亿)"
        "(?:[)），,。；;\\s]|$)");
    const std::optional<RegexMatch> match = pattern.firstMatch(text);
    if (!match) return std::nullopt;
    return std::string(match->text(1));
}

std::optional<ReportSeries::Period> ReportSeries::Period::read(std::string_view label) {
    // Upper case and the Q forms let one quarter pattern read "2024q2" and "2024年第二季度" alike.
    std::string text = Text::uppercased(label);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    text = replacing(std::move(text), "第一季度", "Q1");
    text = replacing(std::move(text), "第二季度", "Q2");
    text = replacing(std::move(text), "第三季度", "Q3");
    text = replacing(std::move(text), "第四季度", "Q4");

    // Each form must match the whole label: \A and \z, as $ would also pass a final line break.
    static const auto form = [](std::string_view pattern) { return Regex("\\A(?:" + std::string(pattern) + ")\\z"); };
    static const Regex year = form("(?:FY)?((?:19|20)[0-9]{2})(?:年|年度)?(上半年|下半年|前三季度|全年)?");
    static const Regex quarter = form("(?:(?:FY)?((?:19|20)[0-9]{2})[年.-]?)?Q([1-4])");
    static const Regex month =
        form("((?:19|20)[0-9]{2})[年./-](0?[1-9]|1[0-2])(?:[月./-](0?[1-9]|[12][0-9]|3[01])日?|月)?");
    static const Regex monthAlone = form("(0?[1-9]|1[0-2])月");
    static const Regex weekday = form("(?:周|星期|礼拜)([一二三四五六日天])");
    const auto whole = [&](const Regex& pattern) { return pattern.firstMatch(text); };

    if (const auto match = whole(year)) {
        const std::string_view part = match->text(2);
        // The part of the year becomes the kind, so "2023上半年" and "2024上半年" share an axis, but
        // "2024上半年" and "2024年" do not.
        return Period{part.empty() ? "年" : std::string(part), integer(match->text(1))};
    }
    if (const auto match = whole(quarter)) {
        const std::int64_t q = integer(match->text(2));
        // Four steps a year keep quarters consecutive across the year's end: 2024Q4 is 8100 and
        // 2025Q1 is 8101. Months below do the same with twelve.
        if (match->range(1)) return Period{"年Q", integer(match->text(1)) * 4 + q};
        return Period{"Q", q};
    }
    if (const auto match = whole(month)) {
        const std::int64_t y = integer(match->text(1));
        const std::int64_t m = integer(match->text(2));
        if (!match->range(3)) return Period{"年月", y * 12 + m};
        const int d = static_cast<int>(integer(match->text(3)));
        static const Calendar gregorian(TimeZone::utc());
        const std::optional<Date> date = gregorian.date(DateComponents{static_cast<int>(y), static_cast<int>(m), d});
        // The pattern allows day 31 in any month. A date such as 2024-02-30 either has no result
        // or comes back as another day, and is refused here.
        if (!date || gregorian.components(*date).day != d) return std::nullopt;
        // Days since 1970 in UTC, so neighbouring dates differ by exactly one whatever the
        // device's zone or daylight saving.
        return Period{"年月日", static_cast<std::int64_t>(std::floor(date->timeIntervalSince1970() / 86400))};
    }
    if (const auto match = whole(monthAlone)) return Period{"月", integer(match->text(1))};
    if (const auto match = whole(weekday)) {
        static const std::vector<std::string> days{"一", "二", "三", "四", "五", "六", "日", "天"};
        const auto found = std::find(days.begin(), days.end(), match->text(1));
        // Monday is 0. "日" sits at 6 and "天" at 7, and the cap makes both the same Sunday.
        return Period{"星期", std::min<std::int64_t>(found - days.begin(), 6)};
    }
    return std::nullopt;
}

// Builds one series or refuses it: labels must be present and distinct, and every cell must be a
// number with the same unit text. A plain "0" among percentages is enough to refuse, since its
// unit is empty.
std::optional<ReportSeries> ReportSeries::series(const std::string& name,
                                                 const std::vector<std::pair<std::string, std::string>>& pairs,
                                                 bool time, const std::optional<std::string>& fallback) {
    if (name.empty() || pairs.size() < 2 || pairs.size() > maximumPoints) return std::nullopt;
    std::set<std::string_view> labels;
    for (const auto& [label, cell] : pairs) {
        if (!labels.insert(label).second) return std::nullopt;
    }

    ReportSeries made;
    made.name_ = name;
    std::optional<std::string> unit;
    std::vector<std::optional<Period>> periods;
    for (const auto& [label, cell] : pairs) {
        if (label.empty()) return std::nullopt;
        std::optional<Number> read = number(cell);
        if (!read) return std::nullopt;
        if (unit && *unit != read->unit) return std::nullopt;
        unit = std::move(read->unit);
        made.points_.push_back(Point{label, read->value, cell});
        periods.push_back(Period::read(label));
    }

    if (time) {
        std::set<std::int64_t> orders;
        for (const std::optional<Period>& period : periods) {
            // The first pass tests the front period itself before its kind is read. Orders must
            // differ too, because "2024Q1" and "2024年第一季度" are distinct labels for one period.
            if (!period || period->kind != periods.front()->kind || !orders.insert(period->order).second) return std::nullopt;
        }
        std::vector<std::size_t> order(made.points_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts indexes rather than points, since periods stays in table order and the spacing
        // check below needs both.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return periods[a]->order < periods[b]->order; });
        std::vector<Point> sorted;
        for (std::size_t i : order) sorted.push_back(made.points_[i]);
        made.points_ = std::move(sorted);
        // A trend needs at least three points at equal steps. Q1, Q2, Q3 qualify; Q1, Q2, Q4 have
        // steps of 1 and 2, so they are chronological but no trend.
        bool even = order.size() >= 3;
        for (std::size_t i = 2; even && i < order.size(); ++i) {
            even = periods[order[i]]->order - periods[order[i - 1]]->order ==
                   periods[order[1]]->order - periods[order[0]]->order;
        }
        made.chronological_ = true;
        made.isTrend_ = even;
    } else if (std::any_of(periods.begin(), periods.end(), [](const auto& period) { return period.has_value(); })) {
        // A period among category labels means the table mixes two kinds of row, so the candidate
        // is dropped.
        return std::nullopt;
    }

    // The cells' own unit wins over one stated in the name, and the caller's fallback comes last.
    if (unit && !unit->empty()) {
        made.unit_ = *unit;
    } else if (std::optional<std::string> stated = statedUnit(name)) {
        made.unit_ = std::move(*stated);
    } else if (fallback) {
        made.unit_ = *fallback;
    }
    return made;
}

std::vector<ReportSeries> ReportSeries::extract(const std::vector<std::vector<std::string>>& rows,
                                                const std::optional<std::string>& unit) {
    std::vector<ReportSeries> found;
    if (rows.size() < 2 || rows.size() > maximumRows) return found;
    const std::vector<std::string>& header = rows.front();
    if (header.size() < 2 || header.size() > maximumColumns) return found;
    // Every row must be as wide as the header, since the code below indexes rows by header column.
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.size() != header.size(); })) return found;
    const auto data = [&] { return std::vector<std::vector<std::string>>(rows.begin() + 1, rows.end()); };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Candidate {
        std::string name;
        Pairs pairs;
        bool time;
    };
    std::vector<Candidate> candidates;

    // A row per series, its cells under the given columns.
    const auto byRow = [&](const std::vector<std::size_t>& columns, bool time) {
        for (const auto& row : data()) {
            Pairs pairs;
            for (std::size_t column : columns) pairs.emplace_back(header[column], row[column]);
            candidates.push_back({row.front(), std::move(pairs), time});
        }
    };
    // A column per series, labelled by the rows' first cells; total rows are left out.
    const auto byColumn = [&](bool time) {
        for (std::size_t column = 1; column < header.size(); ++column) {
            Pairs pairs;
            for (const auto& row : data()) {
                if (!totalRow(row.front())) pairs.emplace_back(row.front(), row[column]);
            }
            candidates.push_back({header[column], std::move(pairs), time});
        }
    };

    // The first column holds the row names, so its header is not tested as a period.
    std::vector<std::size_t> periodColumns;
    for (std::size_t column = 1; column < header.size(); ++column) {
        if (Period::read(header[column])) periodColumns.push_back(column);
    }
    // One period column gives no second point, and reading the table by columns would mistake that
    // period for a series name.
    if (periodColumns.size() == 1) return found;
    // Columns that are not periods, such as "同比" beside the quarters, are left out of the series.
    if (periodColumns.size() >= 2) {
        byRow(periodColumns, true);
    } else if (std::all_of(rows.begin() + 1, rows.end(), [](const auto& row) { return Period::read(row.front()).has_value(); })) {
        byColumn(true);
    } else if (among(header.front(), {"指标", "财务指标", "项目指标"}) && header.size() >= 3) {
        std::vector<std::size_t> values;
        // Comparison and remark columns are no values of the metric, so they are skipped. With
        // "指标, 预算, 实际, 同比" each row gives a series of two points, 预算 and 实际.
        for (std::size_t column = 1; column < header.size(); ++column) {
            if (!containsAny(header[column], {"同比", "环比", "变化", "差额", "增幅", "备注"})) values.push_back(column);
        }
        if (values.size() < 2) return found;
        byRow(values, false);
    } else if (among(header.front(), {"基本信息", "指标", "财务指标", "信息", "时间", "日期", "期间", "季度", "年份"})) {
        return found;
    } else {
        byColumn(false);
    }

    // Candidates stand or fall alone: a text column such as remarks is refused while the numeric
    // columns beside it are kept.
    for (const Candidate& candidate : candidates) {
        if (std::optional<ReportSeries> made = series(candidate.name, candidate.pairs, candidate.time, unit)) {
            found.push_back(std::move(*made));
        }
    }
    return found;
}

std::optional<std::string> ReportSeries::change() const {
    if (!chronological_ || points_.size() < 2) return std::nullopt;
    const double last = points_.back().value;
    const double previous = points_[points_.size() - 2].value;
    const double difference = last - previous;
    double shown = difference;
    std::string suffix = unit_;
    // A relative change makes sense only from a positive base to a value not below zero: 80 to 100
    // gives 25%. Otherwise the plain difference is shown in the unit, so -5 to 3 in 万元 gives 8.
    // Percentages are subtracted, so 12% to 9% is 3 points down.
    if (previous > 0 && last >= 0 && unit_ != "%") {
        shown = difference / previous * 100;
        suffix = "%";
    } else if (unit_ == "%") {
        suffix = " 个百分点";
    }
    // Dividing by a very small previous value can overflow to infinity, which has no useful text.
    if (!std::isfinite(shown)) return std::nullopt;
    return (shown > 0 ? "+" : "") + localizedNumber(shown, 2) + suffix;
}

}  // namespace brivel
