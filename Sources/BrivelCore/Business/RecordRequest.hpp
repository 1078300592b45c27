#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/DataSet.hpp"

namespace brivel {

struct Business;

// One entry of a "brivel-record" block: a customer or a feedback entry with its lines.
struct RecordRequest {
    DataSet data = DataSet::customers;  // `customers` or `issues`
    std::map<std::string, std::string> fields;  // key as written to its cleaned value

    // The most entries one block gives.
    static constexpr std::size_t entryLimit = 20;

    // Reads a block body: every "登记：客户" or "登记：反馈" line starts an entry, the lines after
    // it fill its fields. Never fails; reading stops at an unknown 登记 value or the 21st entry.
    // Defined in History/RecordRequest+Parse.cpp, with the memory notes' line and credential rules.
    static std::vector<RecordRequest> parse(std::string_view block);

    // The prompt paragraph that teaches the block, with the templates of what the duty may
    // register; absent when it may register neither customers nor feedback.
    static std::optional<std::string> instruction(const Business& business, std::string_view duty);

    bool operator==(const RecordRequest&) const = default;
};

}  // namespace brivel
