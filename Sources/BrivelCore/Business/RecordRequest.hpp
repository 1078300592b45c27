#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/DataSetCase.hpp"

namespace brivel {

// One entry of a "brivel-record" block: a customer or a feedback entry with its lines.
struct RecordRequest {
    DataSetCase data = DataSetCase::customers;  // `customers` or `issues`
    std::map<std::string, std::string> fields;  // key as written to its cleaned value

    // The most entries one block gives.
    static constexpr std::size_t entryLimit = 20;

    // Reads a block body: every "登记：客户" or "登记：反馈" line starts an entry, the lines after
    // it fill its fields. Never fails; reading stops at an unknown 登记 value or the 21st entry.
    static std::vector<RecordRequest> parse(std::string_view block);

    bool operator==(const RecordRequest&) const = default;
};

}  // namespace brivel
