/*
 * Turns a text into the set of terms it is compared by. A lookup goes through one process-wide
 * cache first, and a miss runs the uncached split, which lower-cases, tokenizes and filters the
 * text and then adds the fixed terms. The cache is a list in order of use plus an index into it,
 * both guarded by one mutex.
 */
#include "BrivelCore/Foundation/TermSet.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/WordTokenizer.hpp"

namespace brivel {

namespace {

constexpr std::array<std::string_view, 53> stopWords = {
    "负责", "工作", "项目", "任务", "需要", "分析", "处理", "帮助", "查看", "看看", "一下",   "内容", "帮我", "这个",
    "那个", "这里", "那里", "应该", "为什么", "怎么", "还是", "可以", "能不能", "一下子", "之前", "刚才", "继续", "一个",
    "现在", "还有", "完成", "情况", "做过", "解决", "什么", "知道", "你的", "你们", "是否",   "一下啊", "当前", "问题",
    "进行", "相关", "服务", "系统", "支持", "检查", "管理", "the",   "and",  "for",   "with",
};

// Terms of every text that contains them, however the tokenizer splits them.
constexpr std::array<std::string_view, 14> fixedTerms = {
    "截图", "附件", "表格", "语音", "群聊", "头像", "岗位", "简历", "报表", "看板", "宣传", "宣发", "海报", "数据库",
};

// Term sets by exact text, least recently used dropped first. The sets belong to the tokenizer
// that made them: a tokenizer installed later (in tests) starts an empty cache.
class TermCache {
public:
    // The mutex is released while `compute` runs, so a slow split doesn't hold up other threads;
    // two of them may therefore compute the same text at once.
    std::set<std::string> terms(std::string_view text, const std::function<std::set<std::string>()>& compute) {
        auto tokenizer = WordTokenizer::current();
        {
            std::lock_guard lock(mutex_);
            if (tokenizer != tokenizer_) {
                entries_.clear();
                index_.clear();
                tokenizer_ = tokenizer;
            }
            if (auto found = index_.find(std::string(text)); found != index_.end()) {
                // Splicing relinks the node without moving it, so the iterator in the index stays
                // valid.
                entries_.splice(entries_.begin(), entries_, found->second);
                return found->second->second;
            }
        }
        auto terms = compute();
        std::lock_guard lock(mutex_);
        // Looked up again because another thread may have stored this text meanwhile; a second
        // list entry would, once dropped, take the first one's index key with it.
        if (tokenizer != tokenizer_ || index_.contains(std::string(text))) return terms;
        entries_.emplace_front(std::string(text), terms);
        index_.emplace(entries_.front().first, entries_.begin());
        if (entries_.size() > TermSet::cacheLimit) {
            // The key is read from the last entry, so the index goes first.
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
        return terms;
    }

private:
    using Entries = std::list<std::pair<std::string, std::set<std::string>>>;
    std::mutex mutex_;
    // Holding the pointer keeps the old tokenizer's address from being reused by a new one, which
    // would then pass for it.
    std::shared_ptr<const WordTokenizer> tokenizer_;
    Entries entries_;
    std::unordered_map<std::string, Entries::iterator> index_;
};

bool holdsLetter(std::string_view token) {
    auto points = Text::codePoints(token);
    return std::any_of(points.begin(), points.end(), Text::isLetter);
}

}  // namespace

std::set<std::string> TermSet::of(std::string_view text) {
    static TermCache cache;
    return cache.terms(text, [&] { return split(text); });
}

std::set<std::string> TermSet::split(std::string_view text) {
    auto lowered = Text::lowercased(text);
    std::set<std::string> terms;
    for (auto& token : WordTokenizer::current()->words(lowered)) {
        auto length = Text::characterCount(token);
        // Counts characters, not bytes: a lone ideograph is three bytes but length 1, and is
        // dropped.
        if (length < 2 || length > 40) continue;
        if (std::find(stopWords.begin(), stopWords.end(), token) != stopWords.end()) continue;
        // Drops "2024" but keeps "v2".
        if (!holdsLetter(token)) continue;
        terms.insert(std::move(token));
    }
    // Searches the whole text, past the filters above, so 数据库 is found even if split into 数据 and
    // 库.
    for (auto term : fixedTerms) {
        if (lowered.find(term) != std::string::npos) terms.emplace(term);
    }
    return terms;
}

}  // namespace brivel
