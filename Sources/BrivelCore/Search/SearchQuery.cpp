#include "BrivelCore/Search/SearchQuery.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

const std::vector<std::string>& SearchQuery::filler() {
    static const std::vector<std::string> phrases{
        "帮我", "请", "麻烦", "秘书", "查找", "搜索", "搜一下", "找一下", "翻一下", "查一下", "找找", "看一下", "看看",
        "一下", "之前", "以前", "上次", "曾经", "当时", "我们", "咱们", "聊天记录", "历史记录", "项目的最新对话",
        "项目的最新会话", "最新对话", "最新会话", "记录", "聊天", "对话", "会话", "群聊", "说过", "提过", "聊过",
        "讨论过", "讨论", "决定过", "定过", "说的", "提的", "聊的", "定的", "有没有", "关于", "相关的", "相关", "信息",
        "内容", "资料", "在哪里", "在哪", "哪里", "是什么", "什么", "怎么", "多少", "谁", "来着", "吗", "呢", "的"};
    return phrases;
}

std::string SearchQuery::topic(std::string_view text, const Role& secretary) {
    std::vector<std::string> phrases = filler();
    for (auto& name : secretary.callNames()) {
        if (Text::characterCount(name) > 1) phrases.push_back(std::move(name));
    }
    std::stable_sort(phrases.begin(), phrases.end(), [](const std::string& a, const std::string& b) {
        return Text::characterCount(a) > Text::characterCount(b);
    });
    std::string result = Text::trimmed(text);
    for (const auto& phrase : phrases) {
        if (phrase.empty()) continue;
        std::string replaced;
        std::size_t from = 0;
        for (std::size_t at = result.find(phrase); at != std::string::npos; at = result.find(phrase, from)) {
            replaced.append(result, from, at - from).push_back(' ');
            from = at + phrase.size();
        }
        replaced.append(result, from, std::string::npos);
        result = std::move(replaced);
    }
    return result;
}

}  // namespace brivel
