/*
 * Turns a chat message into search terms and judges and cuts texts by them. `make` removes filler
 * with `topic`, cuts the rest into words, ranks the terms found and keeps the longest, from which
 * it derives the basic terms, the phrase and the original spellings. `score` then asks `enough`
 * whether sufficient basic terms occur before it counts anything, and `excerpt` shows the
 * surroundings of the first term. `asks` works without a query: it decides from patterns alone
 * whether a message is a search request.
 */
#include "BrivelCore/Search/SearchQuery.hpp"

#include <algorithm>
#include <set>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"

namespace brivel {

// `topic` removes these wherever they occur, inside longer words too, so a short entry reaches
// far. Their order here is free, because `topic` sorts them by length.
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
        // A call name of one character is left out, since removing it would tear that character
        // out of ordinary words.
        if (Text::characterCount(name) > 1) phrases.push_back(std::move(name));
    }
    // Longer phrases go first, or a short one would break them up: with "讨论" before "讨论过", a stray
    // "过" would remain.
    std::stable_sort(phrases.begin(), phrases.end(), [](const std::string& a, const std::string& b) {
        return Text::characterCount(a) > Text::characterCount(b);
    });
    std::string result = Text::trimmed(text);
    for (const auto& phrase : phrases) {
        // An empty phrase would match at the same place again and again, and the loop below would
        // not end.
        if (phrase.empty()) continue;
        std::string replaced;
        std::size_t from = 0;
        for (std::size_t at = result.find(phrase); at != std::string::npos; at = result.find(phrase, from)) {
            // The blank keeps the text on both sides from fusing into a new word. "上次的预算讨论"
            // becomes "预算" with blanks around it, which `joinedPieces` then drops.
            replaced.append(result, from, at - from).push_back(' ');
            from = at + phrase.size();
        }
        replaced.append(result, from, std::string::npos);
        result = std::move(replaced);
    }
    return result;
}

namespace {

// The cleaned text cut at blanks, punctuation and symbols, its pieces joined by single blanks.
std::string joinedPieces(std::string_view text) {
    std::string joined;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!joined.empty()) joined.push_back(' ');
        joined += piece;
        piece.clear();
    };
    for (const char32_t c : Text::codePoints(text)) {
        if (Text::isWhitespaceOrLineBreak(c) || Text::isPunctuation(c) || Text::isSymbol(c)) {
            flush();
        } else {
            piece += Text::utf8(c);
        }
    }
    flush();
    return joined;
}

// For each term, the pieces of `text` whose lower case is the term, other than the term itself,
// each once, in text order. The text is lowered one code point at a time so that every piece of
// the lowered text maps back to the piece it came from. Lowered whole, as the terms were, a
// capital sigma at a word's end becomes the final ς, one code point at a time the plain σ: the
// whole text's lowering is searched too, on the same boundaries (both sigmas take two bytes).
std::vector<std::vector<std::string>> spellingsOf(std::string_view text, const std::vector<std::string>& terms) {
    std::string lowered;
    std::vector<std::size_t> lowStarts, starts;  // code point boundaries, lowered and original
    std::size_t original = 0;
    for (const char32_t c : Text::codePoints(text)) {
        const std::string piece = Text::utf8(c);
        // Lowering can change the byte length of a character, so the two lists are kept in step:
        // the same index names the same boundary in both texts.
        lowStarts.push_back(lowered.size());
        starts.push_back(original);
        lowered += Text::lowercased(piece);
        original += piece.size();
    }
    // The closing entries let a piece end at the very end of the text.
    lowStarts.push_back(lowered.size());
    starts.push_back(original);
    std::vector<std::string> lowerings{lowered};
    std::string whole = Text::lowercased(text);
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so any other byte starts one.
    const auto isBoundary = [&](std::size_t at) { return at == whole.size() || (whole[at] & 0xC0) != 0x80; };
    // The second lowering can use the same index only if it has the same length and a character
    // starts at every recorded boundary.
    if (whole != lowered && whole.size() == lowered.size() && std::all_of(lowStarts.begin(), lowStarts.end(), isBoundary)) {
        lowerings.push_back(std::move(whole));
    }
    std::vector<std::vector<std::string>> result(terms.size());
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const std::string& term = terms[t];
        if (term.empty()) continue;
        std::vector<std::pair<std::size_t, std::size_t>> pieces;  // original byte ranges
        for (const std::string& low : lowerings) {
            // Advancing by one byte also finds overlapping occurrences, as "aa" at 0 and at 1 in
            // "aaa".
            for (std::size_t at = low.find(term); at != std::string::npos; at = low.find(term, at + 1)) {
                const auto from = std::lower_bound(lowStarts.begin(), lowStarts.end(), at);
                const auto to = std::lower_bound(from, lowStarts.end(), at + term.size());
                // A match counts only if both its ends are boundaries; otherwise it has no exact
                // piece in the original text.
                if (from == lowStarts.end() || *from != at || to == lowStarts.end() || *to != at + term.size()) continue;
                pieces.emplace_back(starts[std::size_t(from - lowStarts.begin())], starts[std::size_t(to - lowStarts.begin())]);
            }
        }
        // The two lowerings were searched one after the other; sorting brings their pieces back
        // into text order.
        std::sort(pieces.begin(), pieces.end());
        for (const auto& [begin, end] : pieces) {
            std::string spelling(text.substr(begin, end - begin));
            // For the term "pdf" the text "PDF pdf Pdf" gives "PDF" and "Pdf".
            if (spelling != term && std::find(result[t].begin(), result[t].end(), spelling) == result[t].end()) {
                result[t].push_back(std::move(spelling));
            }
        }
    }
    return result;
}

}  // namespace

std::optional<SearchQuery> SearchQuery::make(std::string_view message, const Role& secretary) {
    const std::string joined = joinedPieces(topic(message, secretary));
    std::set<std::string> found = TermSet::of(joined);
    std::size_t from = 0;
    // With `<=` an empty text still passes once, as a word of length 0 that the length test
    // refuses.
    while (from <= joined.size()) {
        const std::size_t blank = std::min(joined.find(' ', from), joined.size());
        const std::string_view word = std::string_view(joined).substr(from, blank - from);
        const std::size_t length = Text::characterCount(word);
        // Words of two to eight characters are added whole beside the terms of `TermSet`; the set
        // absorbs duplicates.
        if (length >= 2 && length <= 8) found.insert(Text::lowercased(word));
        from = blank + 1;
    }
    if (found.empty()) return std::nullopt;

    struct Ranked {
        std::string term;
        std::size_t length;
        std::string normalised;
    };
    std::vector<Ranked> ranked;
    // The normalised form serves the comparison only; the query keeps the term as found.
    for (const auto& term : found) ranked.push_back({term, Text::characterCount(term), Text::nfc(term)});
    // Total, so the set's order cannot show through: longer first, then the greater text.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.length != b.length) return a.length > b.length;
        return a.normalised > b.normalised;
    });
    SearchQuery query;
    for (std::size_t i = 0; i < ranked.size() && i < 8; ++i) query.terms.push_back(std::move(ranked[i].term));
    query.phrase = Text::lowercased(joined);
    for (const auto& term : query.terms) {
        // A basic term contains no other kept term: of "预算表" and "预算" only "预算" is basic, so
        // overlapping terms do not raise what `enough` demands.
        const bool holdsAnother = std::any_of(query.terms.begin(), query.terms.end(), [&](const std::string& other) {
            return other != term && Text::contains(term, other);
        });
        if (!holdsAnother) query.basic.push_back(term);
    }
    // Needs the final `terms`, as entry i belongs to term i, and the text before lowering, where
    // the capitals still are.
    query.spellings = spellingsOf(joined, query.terms);
    return query;
}

bool SearchQuery::asks(std::string_view message) {
    static const Regex request("^(请|帮我|麻烦)?(查找|搜索|搜一下|翻一下)");
    static const Regex past("之前|以前|上次|曾经|当时|聊天记录|历史记录|历史对话|最新对话|最新会话|说过|提过|聊过|讨论过|决定过|定过");
    // Only whether a text holds one counts: "怎么" not before "办" takes the next character in.
    static const Regex question("找|查|搜|翻|看看|在哪|哪里|什么|怎么(?:[^办]|$)|多少|谁|有没有|吗|？|\\?|来着");
    static const Regex task("修复|修改|改成|改一下|优化|实现|开发|重做|继续|写一|生成|新增|删除|部署|发布|测试|按照|根据|参考|为什么");
    const std::string text = Text::trimmed(message);
    // The text is trimmed first, so a line break at either end does no harm, but one inside rules
    // the message out.
    if (Text::characterCount(text) > 80 || Text::contains(text, "\n")) return false;
    // An explicit request wins over the task words: "搜索修复记录" is accepted here, whereas "上次怎么修复的"
    // fails below because of "修复".
    if (request.contains(text)) return true;
    return past.contains(text) && question.contains(text) && !task.contains(text);
}

bool SearchQuery::enough(std::size_t basicFound) const {
    if (basicFound == 0) return false;
    // Up to two basic terms must all be found, beyond that two thirds rounded up: 2 of 3, 3 of 4,
    // 4 of 5. Multiplying avoids the rounding of a division.
    return basic.size() > 2 ? 3 * basicFound >= 2 * basic.size() : basicFound >= basic.size();
}

int SearchQuery::score(std::string_view text) const {
    const std::string lowered = Text::lowercased(text);
    std::size_t basicFound = 0;
    for (const auto& term : basic) basicFound += Text::contains(lowered, term) ? 1 : 0;
    // Zero means no match, however many longer terms the text holds.
    if (!enough(basicFound)) return 0;
    int total = 0;
    for (const auto& term : terms) {
        // A term counts by its length, at most 6. For the terms "预算表" and "预算" a text with both
        // has 3 + 2 = 5, so 50, and 90 once the phrase "预算表" is added.
        if (Text::contains(lowered, term)) total += static_cast<int>(std::min<std::size_t>(Text::characterCount(term), 6));
    }
    int result = 10 * total;
    if (Text::characterCount(phrase) >= 3 && Text::contains(lowered, phrase)) result += 40;
    return result;
}

std::string SearchQuery::excerpt(std::string_view text, std::size_t limit) const {
    const std::string trimmed = Text::trimmed(text);
    const std::size_t count = Text::characterCount(trimmed);
    if (limit >= count) return trimmed;
    std::optional<std::size_t> earliest;  // a byte offset
    for (const auto& term : terms) {
        if (const auto range = Text::findIgnoringCase(trimmed, term)) {
            if (!earliest || range->start < *earliest) earliest = range->start;
        }
    }
    // The find gives a byte offset, while the cut counts characters. Without any term the excerpt
    // starts at the beginning.
    const std::size_t position = earliest ? Text::characterCount(std::string_view(trimmed).substr(0, *earliest)) : 0;
    // Leaves up to 80 characters of lead-in. With 300 characters, a limit of 120 and a term at
    // 200, the cut runs from 120 to 240 and gets "…" at both ends, on top of the limit.
    const std::size_t start = position > 80 ? position - 80 : 0;
    const std::size_t length = std::min(limit, count - start);
    std::string cut = Text::characterSubstring(trimmed, start, length);
    if (start > 0) cut.insert(0, "…");
    if (start + length < count) cut += "…";
    return cut;
}

}  // namespace brivel
