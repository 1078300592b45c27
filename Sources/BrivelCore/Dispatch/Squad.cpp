/*
 * Lets a lead's tool ask for read-only helpers and brings their results back. The general
 * `instruction` explains the block to write, `fromReply` parses it, the other `instruction`
 * prompts one helper, and `report` joins the answers for the lead. The prompt and the parser share
 * `limit` and `squadTag`, so what is promised and what is read stay in step.
 */
#include "BrivelCore/Dispatch/Squad.hpp"

#include <algorithm>

#include "BrivelCore/Dispatch/BlockLines.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

const std::string& Squad::instruction() {
    // Built once on the first call; the returned reference stays valid afterwards.
    static const std::string text =
        "【可以带助手】任务能拆成互不依赖的部分时，你可以请最多 " + std::to_string(limit) +
        " 个只读助手同时工作，例如查代码、设计测试、审查方案。只有你能改文件。小任务不要用。\n"
        "需要时，回复只写一句说明，并以下面的代码块结尾；Brivel 会运行助手，把结果交给你继续。"
        "每次任务只能用一次，这条回复不要附其他代码块。每行一个，任务要写完整，助手看不到你的对话：\n```" +
        std::string(ReplyBlocks::squadTag) + "\n助手名：完整任务\n```";
    return text;
}

std::optional<Squad> Squad::fromReply(std::string_view reply) {
    const auto asked = [](const BlockLine& line) -> std::optional<Helper> {
        const std::size_t name = Text::characterCount(line.key);
        const std::size_t task = Text::characterCount(line.value);
        // The line's key is the helper's name and its value the task; both are measured in
        // characters.
        if (name < 1 || name > nameLimit || task < taskMinimum || task > taskLimit) return std::nullopt;
        return Helper{line.key, line.value};
    };
    // Names must differ because `report` tells the helpers apart by name alone.
    const auto sameName = [](const Helper& taken, const Helper& helper) { return taken.name == helper.name; };
    auto helpers = blockItems<Helper>(reply, ReplyBlocks::squadTag, U"-*• \t", limit, asked, sameName);
    if (!helpers) return std::nullopt;
    return Squad{std::move(*helpers)};
}

std::string Squad::instruction(const Helper& assistant, std::string_view leadTask) {
    return "你是助手「" + assistant.name +
           "」，只读：不改文件，不再请其他助手，不向用户提问。只完成下面这一项，回复不超过 800 字，写明依据和文件位置。\n\n总任务背景：" +
           std::string(leadTask) + "\n\n你的任务：" + assistant.task;
}

std::string Squad::report(const std::vector<Result>& results) {
    std::vector<std::string> sections;
    for (const Result& result : results) {
        // A helper without a result keeps its section, which tells the lead to do that part
        // itself.
        sections.push_back("## " + result.helper.name + "\n" + result.text.value_or("没有完成，这部分请你自己处理。"));
    }
    return "助手已完成。下面是他们的报告，只作参考，请自己核对后继续完成原任务，不要再请助手。\n\n" +
           ReplyBlocks::listValue(sections, "\n\n");
}

}  // namespace brivel
