/*
 * Sorts an instruction into one of three demands by plain text matching. The whole trimmed text is
 * compared with the go-ahead phrases first; after that, the start of the text is searched for
 * words about the past, then for a subject word backed by a look-up word or standing at the end.
 * The Assignment overload corrects only the go-ahead result.
 */
#include "BrivelCore/Memory/MemoryDemand.hpp"

#include <array>
#include <string>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {

namespace {

// Compared with lowercased text stripped of edge punctuation, so an entry with a capital or a
// closing mark would never match.
constexpr std::array<std::string_view, 29> goAhead{
    "好", "好吧", "好的", "好啊", "嗯", "嗯嗯", "是的", "对", "对的", "可以", "可以的", "行", "收到", "谢谢", "继续",
    "继续吧", "接着做", "继续做", "继续执行", "没问题", "明白了", "确定", "确认", "同意", "ok", "yes", "continue", "go on",
    "thanks"};
constexpr std::array<std::string_view, 19> past{"上次", "之前", "上回", "此前", "做到哪", "聊天记录", "记不记得",
                                                "还记得", "查记忆", "回顾", "当时", "交接", "说过", "提过",
                                                "聊过", "讨论过", "决定过", "previous", "last time"};
constexpr std::array<std::string_view, 8> subject{"进度", "进展", "历史", "会话", "对话", "最新版本", "history", "progress"};
constexpr std::array<std::string_view, 16> lookUp{"查", "找", "翻", "搜", "看看", "回顾", "最新", "目前",
                                                  "如何", "怎样", "怎么样", "汇报", "总结", "what", "show", "check"};

// Matches anywhere, even inside a longer word: "检查" counts as "查".
template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& list) {
    for (const auto entry : list) {
        if (text.find(entry) != std::string_view::npos) return true;
    }
    return false;
}

bool edge(char32_t c) { return Text::isWhitespaceOrLineBreak(c) || Text::isPunctuation(c); }

}  // namespace

MemoryDemand memoryDemand(std::string_view instruction) {
    // "好的。" becomes "好的" and matches, while "好的，改标题" stays longer than any entry and goes on to
    // the searches.
    const std::string t = Text::trimming(Text::lowercased(instruction), edge);
    for (const auto entry : goAhead) {
        if (t == entry) return MemoryDemand::continuation;
    }
    const std::string p = Text::characterPrefix(t, 180);
    if (containsAny(p, past)) return MemoryDemand::history;
    if (!containsAny(p, subject)) return MemoryDemand::onRequest;
    if (containsAny(p, lookUp)) return MemoryDemand::history;
    for (const auto entry : subject) {
        // "项目进度" ends with its subject and asks for history; "进度条改成蓝色" only mentions it and stays
        // onRequest. For long instructions the end meant here is that of the 180-character prefix.
        if (std::string_view(p).ends_with(entry)) return MemoryDemand::history;
    }
    return MemoryDemand::onRequest;
}

MemoryDemand memoryDemand(const Assignment& assignment) {
    const MemoryDemand demand = memoryDemand(assignment.instruction);
    if (demand == MemoryDemand::continuation &&
        (assignment.context || assignment.attachments || assignment.references || assignment.material))
        return MemoryDemand::onRequest;
    return demand;
}

}  // namespace brivel
