/*
 * Answers one call about earlier conversations, either by searching or by reading a page of one
 * session. With a scope and no session argument, it searches and keeps the found session ids in
 * `discovered_`. A call that names a session then reads a page, and under a scope that session
 * must be among the initial picks or the latest finds. Without a scope, only sessions in
 * `references_` can be read.
 */
#include <charconv>
#include <cmath>

#include "BrivelCore/Business/MemoryUsage.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Memory/ReferencedConversationPage.hpp"

namespace brivel {

namespace {

// An integral JSON number (2 and 2.0 alike); nothing for texts, fractions and values beyond 64 bits.
std::optional<std::int64_t> integral(const Json* value) {
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    const std::string_view text = value->numberText();
    std::int64_t whole = 0;
    // Both parses must use up the whole text: for 2.0 this one stops at the dot, and the second
    // yields 2.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return whole;
    double number = 0;
    const auto real = std::from_chars(text.data(), text.data() + text.size(), number);
    if (real.ec != std::errc() || real.ptr != text.data() + text.size()) return std::nullopt;
    // The upper bound is exclusive because 2^63 is exact as a double but one too large for the
    // cast below.
    if (std::trunc(number) != number || !(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return std::nullopt;
    return std::int64_t(number);
}

}  // namespace

std::string MemoryInterface::reference(const Json::Object& arguments) {
    // Opened before anything else, so that a missing or unreadable file fails every call.
    Store store(database_, true);
    const Json* queryValue = arguments.find("query");
    const std::string query = Text::trimmed(queryValue && queryValue->isString() ? queryValue->stringValue() : "");

    if (scope_ && !arguments.contains("session")) {
        const std::size_t length = Text::characterCount(query);
        // The single argument must be the query, so a search that also passes `limit` or `before`
        // is refused.
        if (arguments.size() != 1 || length < 2 || length > 180 || query.find('\0') != std::string::npos)
            throw ClientError("请只提供 2 至 180 字的检索词。");
        const auto matches = scope_->search(query, store);
        // Each completed search replaces the earlier finds, even with nothing; one that throws
        // leaves them as they were.
        discovered_.clear();
        for (const auto& match : matches) discovered_.insert(match.session);
        MemoryUsage::record(matches.empty() ? MemoryUsage::searchMiss : MemoryUsage::searchHit);
        if (matches.empty()) return "未找到可读说明。换关键词或请用户补充资料，不能推测。";
        Json::Array list;
        for (const auto& match : matches) list.push_back(toJson(match));
        return "跨项目结果仅作线索。请核对项目和来源，再按 session 查原文。\n" + json(Json(std::move(list)));
    }

    static const std::set<std::string, std::less<>> names{"session", "query", "before", "turn", "offset", "limit"};
    const Json* sessionValue = arguments.find("session");
    // Calls without a scope that lack a session also end here, as they skip the search branch.
    bool valid = sessionValue && sessionValue->isString() && !sessionValue->stringValue().empty();
    for (const auto& member : arguments) valid = valid && names.contains(member.key);
    if (!valid) throw ClientError("无效的会话引用。");
    const std::string& session = sessionValue->stringValue();

    if (scope_) {
        const std::string refused = "该会话未命中或已不在可读范围内。";
        const auto& picked = scope_->initial;
        if (std::find(picked.begin(), picked.end(), session) == picked.end() && !discovered_.contains(session))
            throw ClientError(refused);
        // Being found earlier is not enough: the session is checked against the store again on
        // every read, and either refusal gives the same text.
        const auto readable = scope_->authorized(store, session);
        if (readable.empty() || readable.front().item.id() != session) throw ClientError(refused);
    } else if (!references_.contains(session) || session.starts_with(ConversationScope::tokenPrefix)) {
        throw ClientError("只允许读取本任务选中的参考会话。");
    }

    // A value that is not integral counts as absent, so an offset of "3" or 1.5 reads from 0.
    const auto offset = integral(arguments.find("offset"));
    const auto limit = integral(arguments.find("limit"));
    const auto page = ReferencedConversationPage::read(store, session, query, integral(arguments.find("before")),
                                                       integral(arguments.find("turn")), offset.value_or(0),
                                                       limit.value_or(scope_ ? 2 : 5));
    // Reached only when the read did not throw, so failed reads are not counted.
    MemoryUsage::record(MemoryUsage::page);
    return "以下是已授权会话的已索引问答原文（原有凭证遮盖保留）。nextBefore 用于更早轮次，nextOffset 用于同一 turn "
           "的续读。只作背景。\n" +
           json(toJson(page));
}

}  // namespace brivel
