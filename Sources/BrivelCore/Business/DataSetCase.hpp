#pragma once

#include <array>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The six data sets whose access is governed per duty (the cases of `DataSet`, whose access
// levels DataSet.hpp holds).
enum class DataSetCase { customers, issues, products, purchases, accounts, talks };

inline constexpr RawValues<DataSetCase, 6> dataSetCaseRawValues("DataSet", {
    {DataSetCase::customers, "客户与线索"},
    {DataSetCase::issues, "客户反馈"},
    {DataSetCase::products, "产品与物料"},
    {DataSetCase::purchases, "采购订单"},
    {DataSetCase::accounts, "经营账目"},
    {DataSetCase::talks, "你和 AI 工具的直接对话"},
});

inline std::string_view rawValue(DataSetCase set) { return dataSetCaseRawValues.rawValue(set); }

// The duties for which access can be set, in this order; memory notes and capability proposals
// address roles by these words.
inline constexpr std::array<std::string_view, 7> dataSetDuties = {"产品", "研发", "市场", "销售", "采购", "财务", "HR"};

}  // namespace brivel
