#pragma once

#include <array>
#include <span>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// One of the six business data sets whose access is decided per duty. A small value over the
// enumeration of its cases, so that the levels can be its nested type: `DataSet::customers` and
// `DataSet::Level::read` read as they are written elsewhere.
struct DataSet {
    enum Case { customers, issues, products, purchases, accounts, talks };
    static constexpr RawValues<Case, 6> caseTexts{"DataSet",
                                                  {{customers, "客户与线索"},
                                                   {issues, "客户反馈"},
                                                   {products, "产品与物料"},
                                                   {purchases, "采购订单"},
                                                   {accounts, "经营账目"},
                                                   {talks, "你和 AI 工具的直接对话"}}};
    static constexpr std::array<Case, 6> allCases{customers, issues, products, purchases, accounts, talks};

    // What a duty may do with a data set; the texts are the stored form.
    enum class Level { none, read, write };
    static constexpr RawValues<Level, 3> levelTexts{"Level",
                                                {{Level::none, "不可看"}, {Level::read, "可看"}, {Level::write, "可登记"}}};
    friend constexpr const auto& rawValues(Level) { return levelTexts; }
    static constexpr std::array<Level, 3> allLevels{Level::none, Level::read, Level::write};

    // The duties for which the interface offers settings, in this order (neither 成员 nor the
    // secretary's duty); memory notes and capability proposals address roles by these words.
    static constexpr std::array<std::string_view, 7> duties{"产品", "研发", "市场", "销售", "采购", "财务", "HR"};

    Case value = customers;

    constexpr DataSet(Case value) : value(value) {}  // NOLINT: a case is a data set
    constexpr operator Case() const { return value; }

    std::string_view rawValue() const { return caseTexts.rawValue(value); }
    // Exact raw values only.
    static std::optional<DataSet> fromRawValue(std::string_view raw);

    // The levels the user may choose: customers and feedback can be registered into, the
    // others only read.
    std::span<const Level> levels() const;
    // The level of a duty when no override is stored; duty texts compare exactly, and every
    // duty not in the table (the secretary's, a lower-case "hr") gets the last column.
    Level standard(std::string_view duty) const;
};

}  // namespace brivel
