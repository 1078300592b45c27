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
    // The characters of its name a customer that an entry brings in keeps.
    static constexpr std::size_t nameLength = 60;

    // A block read whole: the entries to file, at most `entryLimit`, and those after them, which
    // are not filed but named to the user so that none goes missing unseen.
    struct Block {
        std::vector<RecordRequest> entries;
        std::vector<RecordRequest> left;
    };

    // Reads a block body: every "登记：客户" or "登记：反馈" line starts an entry, the lines after
    // it fill its fields. Never fails; reading stops at an unknown 登记 value. Defined in
    // History/RecordRequest+Parse.cpp, with the memory notes' line and credential rules.
    static Block read(std::string_view block);
    // The entries to file of a block body: those of `read`.
    static std::vector<RecordRequest> parse(std::string_view block) { return read(block).entries; }

    // How the user is told of an entry: a customer by its name, feedback by the start of its
    // text; empty for an entry without its required field, which nothing files.
    std::string label() const;

    // The prompt paragraph that teaches the block, with the templates of what the duty may
    // register; absent when it may register neither customers nor feedback.
    static std::optional<std::string> instruction(const Business& business, std::string_view duty);

    bool operator==(const RecordRequest&) const = default;
};

}  // namespace brivel
