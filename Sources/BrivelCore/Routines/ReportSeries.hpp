#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// A numeric series read from one table of a member's report, for a chart: a row or column of
// figures with their labels. Made only by `extract`; every field is fixed.
class ReportSeries {
public:
    struct Point {
        std::string label;     // as in the table: a period for a time series, else a category
        double value = 0;      // the number read from the cell
        std::string original;  // the cell text

        bool operator==(const Point&) const = default;
    };

    // Where a label sits on a time axis: labels of the same kind share one axis, ordered by
    // `order`. "2024Q2" is {"年Q", 8098}; "3月" is {"月", 3}.
    struct Period {
        std::string kind;
        std::int64_t order = 0;

        // The period a label names, or none for a label that is not one.
        static std::optional<Period> read(std::string_view label);

        bool operator==(const Period&) const = default;
    };

    // A cell's number and its unit text ("¥1,234.5万" gives 1234.5 and "¥万": magnitude words
    // stay in the unit, not in the value).
    struct Number {
        double value = 0;
        std::string unit;

        bool operator==(const Number&) const = default;
    };
    static std::optional<Number> number(std::string_view cell);

    // The series of a table given as rows of trimmed cell texts, the header first: periods
    // across the header or down the first column give time series, a metric or category table
    // gives one series per row or column. `unit` stands in where neither the cells nor the
    // series name state one. A table that does not fit gives fewer series or none.
    static std::vector<ReportSeries> extract(const std::vector<std::vector<std::string>>& rows,
                                             const std::optional<std::string>& unit = std::nullopt);
    // The unit a name or caption states: "万元" in "营收（万元）" or "单位：万元", "%" in "(%)".
    static std::optional<std::string> statedUnit(std::string_view text);

    const std::string& name() const { return name_; }
    const std::string& unit() const { return unit_; }
    const std::vector<Point>& points() const { return points_; }
    bool chronological() const { return chronological_; }
    bool isTrend() const { return isTrend_; }

    // The step from the second-to-last to the last point of a time series, in the current
    // locale: "+25%", "-3 个百分点", "+5万元"; none for other series.
    std::optional<std::string> change() const;

private:
    ReportSeries() = default;

    // One candidate of the table: a name and its (label, cell) pairs; none when refused.
    static std::optional<ReportSeries> series(const std::string& name,
                                              const std::vector<std::pair<std::string, std::string>>& pairs,
                                              bool time, const std::optional<std::string>& fallback);

    std::string name_;
    std::string unit_;
    std::vector<Point> points_;
    bool chronological_ = false;
    bool isTrend_ = false;
};

}  // namespace brivel
