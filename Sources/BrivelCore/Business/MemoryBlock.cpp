/*
 * Assembles the paragraph on the memory block, taking the duties and topics from their own tables
 * so that a change there reaches the prompt.
 */
#include "BrivelCore/Business/MemoryBlock.hpp"

#include <string_view>
#include <vector>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

// The lambda runs on the first call only, and the language makes that initialization thread-safe.
// Later calls return a reference to the same string.
const std::string& MemoryBlock::instruction() {
    static const std::string text = [] {
        std::vector<std::string_view> topics;
        for (const auto& entry : Knowledge::topicTexts.cases()) topics.push_back(entry.second);
        // One operand must be a std::string, since two literals cannot be added.
        return std::string(
                   "回复的最后附上一个代码块，只记以后的任务真正用得上的内容，通常 0 到 3 条，最多 6 条，每条不超过 200 字，写明具体文件或结论。"
                   "每行一条，格式为「类型：内容」，类型只能是 决策、约定、进度、待办。\n"
                   "默认只有你所在岗位会看到。别的岗位办事确实需要时，在类型后写明岗位，例如「待办@销售：……」，可选 ") +
               ReplyBlocks::listValue(DataSet::duties, "、") +
               "，多个用顿号分隔。\n影响全公司、每个岗位都必须知道的内容，用「公共@主题：……」提建议，由用户批准，主题只能是 " +
               ReplyBlocks::listValue(topics, "、") +
               "。日常进展、单个客户和个人做法不属于公共知识。\n"
               "新进度让旧进度过时，或待办已完成时，在行尾写「（替代 #编号）」，编号取自上面资料里的 id，旧的会归档。\n"
               "不写凭证、隐私或寒暄，不重复已有内容，不把客户线索写在这里。没有值得留存的内容时只写「无」。格式：\n```" +
               std::string(ReplyBlocks::memoryTag) + "\n进度：……\n```";
    }();
    return text;
}

}  // namespace brivel
