// A record block read with the memory notes' line and credential rules.
#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

RecordRequest::Block RecordRequest::read(std::string_view block) {
    Block read;
    std::vector<RecordRequest>* entries = &read.entries;
    for (auto line : Text::lines(block, Text::EmptyLines::omit)) {
        auto entry = ReplyBlocks::labelLine(line);
        if (!entry) continue;
        auto key = Text::trimmedOfWhitespace(entry->label);
        auto value = Text::trimmedOfWhitespace(entry->value);
        if (key == "登记") {
            if (entries->size() == entryLimit) entries = &read.left;
            if (value == "客户") {
                entries->push_back({DataSet::customers, {}});
            } else if (value == "反馈") {
                entries->push_back({DataSet::issues, {}});
            } else {
                break;
            }
            continue;
        }
        if (entries->empty()) continue;
        auto cleaned = MemoryNotes::clean(value);
        if (!cleaned || *cleaned == "未知" || *cleaned == "无" || *cleaned == "……") continue;
        entries->back().fields[key] = std::move(*cleaned);
    }
    return read;
}

}  // namespace brivel
