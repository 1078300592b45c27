/*
 * Supplies the prompt text that teaches the question block, and reads such a block back. The two
 * must agree: the labels and the limit of 4 options stand in the text and again in the parser's
 * tests. Parsing is one lenient pass in which unusable lines are skipped, and only a missing
 * question leaves the result empty.
 */
#include "BrivelCore/Workspace/DecisionBlock.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

const std::string& DecisionBlock::instruction() {
    static const std::string text =
        "遇到以下情况不要自行决定：改变产品或代码方向、花钱、对外发布或联系他人、删除重要数据。"
        "先做完不受影响的部分，然后停下，在回复末尾附上代码块，用户会看到并回答。"
        "一次只问一个最关键的问题，最多 4 个选项。没有需要决定的事就不要附这个代码块。格式：\n"
        "```brivel-ask\n问题：……\n选项：……\n选项：……\n```";
    return text;
}

std::optional<DecisionBlock::Question> DecisionBlock::parse(std::string_view body) {
    std::optional<std::string> question;
    std::vector<std::string> options;
    for (auto line : Text::lines(body, Text::EmptyLines::omit)) {
        auto entry = ReplyBlocks::labelLine(line);
        if (!entry) continue;
        auto key = Text::trimming(entry->label, U" \t");
        auto value = Text::trimming(entry->value, U" \t");
        // A blank question line is skipped here, so a later filled one can still become the
        // question.
        if (value.empty()) continue;
        if (key == "问题" && !question) {
            question = Text::characterPrefix(value, questionLimit);
        } else if (key.starts_with("选项") && options.size() < optionCount) {
            // Compared after the cut: two long options that only differ past the limit would
            // otherwise show the user the same answer twice.
            auto option = Text::characterPrefix(value, optionLimit);
            // A repeat takes none of the four places: A, A, B, C, D yields A, B, C, D.
            if (std::find(options.begin(), options.end(), option) == options.end()) {
                options.push_back(std::move(option));
            }
        }
    }
    if (!question) return std::nullopt;
    return Question{std::move(*question), std::move(options)};
}

}  // namespace brivel
