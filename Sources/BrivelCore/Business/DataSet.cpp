/*
 * Decides data set access from fixed tables and turns stored texts back into cases. The order of
 * the enumeration picks the row and the order of the duty columns picks the column, so neither can
 * change without the table.
 */
#include "BrivelCore/Business/DataSet.hpp"

#include <algorithm>

namespace brivel {

std::optional<DataSet> DataSet::fromRawValue(std::string_view raw) {
    if (auto found = caseTexts.value(raw)) return DataSet(*found);
    return std::nullopt;
}

std::span<const DataSet::Level> DataSet::levels() const {
    // Static storage keeps the arrays alive for the span that is returned.
    static constexpr std::array<Level, 3> writable{Level::none, Level::read, Level::write};
    static constexpr std::array<Level, 2> readable{Level::none, Level::read};
    if (value == customers || value == issues) return writable;
    return readable;
}

DataSet::Level DataSet::standard(std::string_view duty) const {
    // Columns: 产品 研发 市场 销售 采购 财务 HR 成员, then every other duty.
    static constexpr std::array<std::string_view, 8> columns{"产品", "研发", "市场", "销售",
                                                             "采购", "财务", "HR", "成员"};
    constexpr Level n = Level::none, r = Level::read, w = Level::write;
    static constexpr Level table[6][9] = {
        {r, n, w, w, n, r, n, n, n},  // customers
        {w, w, w, w, n, n, n, n, n},  // issues
        {r, r, r, r, r, r, n, n, r},  // products
        {n, n, n, n, r, r, n, n, n},  // purchases
        {n, n, n, n, n, r, n, n, n},  // accounts
        {r, r, r, r, r, r, r, r, r},  // talks
    };
    // An unknown duty yields the end position, 8, which is the ninth column. For purchases, 财务 is
    // column 5 and gives read.
    const auto column = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), duty) - columns.begin());
    return table[value][column];
}

}  // namespace brivel
