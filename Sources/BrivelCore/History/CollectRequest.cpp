/*
 * Turns a reply block that names search services and keywords into a request, and the request into
 * the approval question shown to the user. One table holds the title, match text and key rules of
 * the services, and the lookups all read it. Reading and writing mirror each other: fromQuestion
 * parses a question as if it were a block, writes it out again and accepts it only when both texts
 * agree.
 */
#include "BrivelCore/History/CollectRequest.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

namespace {

constexpr std::string_view questionHead = "允许我查公开资料吗？只读，不登录，不联系任何人。";

struct SourceInfo {
    CollectRequest::Source source;
    std::string_view title;
    std::string_view match;  // found in the lower-cased sources line
    bool needsKey;
    bool acceptsKey;
};

// Rows stand in the order of the enum, because info uses the enum's value as the index; a row
// moved alone would give a service another one's title and key rules. Each match text is part of
// its own lower-cased title, so a written question can be read back.
constexpr std::array<SourceInfo, 4> sourceTable = {{
    {CollectRequest::Source::hackerNews, "Hacker News", "hacker news", false, false},
    {CollectRequest::Source::github, "GitHub", "github", false, true},
    {CollectRequest::Source::web, "Brave 全网搜索", "brave", true, true},
    {CollectRequest::Source::youtube, "YouTube", "youtube", true, true},
}};

const SourceInfo& info(CollectRequest::Source source) { return sourceTable[static_cast<std::size_t>(source)]; }

std::vector<std::string> keywords(std::string_view text) {
    std::vector<std::string> words;
    for (const auto& piece : ReplyBlocks::listItems(text, U"、，,；;")) {
        // Trimmed, not empty, short enough and free of credentials, as a note's text is kept.
        std::string word = Text::trimmed(piece);
        // A word of 80 characters is kept and one of 81 is skipped whole, not cut. Skipped words
        // and repeats use up none of the five places.
        if (word.empty() || Text::characterCount(word) > CollectRequest::wordLimit || SessionCatalog::holdsSecret(word)) continue;
        if (std::find(words.begin(), words.end(), word) != words.end()) continue;
        words.push_back(std::move(word));
        if (words.size() == CollectRequest::wordCount) break;
    }
    return words;
}

}  // namespace

std::string_view CollectRequest::rawValue(Source source) { return info(source).title; }

std::optional<CollectRequest::Source> CollectRequest::sourceFromRawValue(std::string_view text) {
    for (const auto& entry : sourceTable) {
        if (entry.title == text) return entry.source;
    }
    return std::nullopt;
}

bool CollectRequest::needsKey(Source source) { return info(source).needsKey; }

bool CollectRequest::acceptsKey(Source source) { return info(source).acceptsKey; }

std::optional<CollectRequest> CollectRequest::fromBlock(std::string_view block) {
    std::string sourcesText;
    std::string wordsText;
    // The labels may come in either order, and when one is repeated its last line wins.
    for (auto line : Text::lines(block, Text::EmptyLines::omit)) {
        auto entry = ReplyBlocks::labelLine(line);
        if (!entry) continue;
        auto label = Text::trimmedOfWhitespace(entry->label);
        if (label == "来源") {
            sourcesText = Text::lowercased(entry->value);
        } else if (label == "关键词") {
            wordsText = std::move(entry->value);
        }
    }
    std::vector<Source> sources;
    // Walking the table instead of the line fixes the order and drops repeats:
    // "YouTube、github、GitHub" gives github, then youtube.
    for (const auto& entry : sourceTable) {
        if (sourcesText.find(entry.match) != std::string::npos) sources.push_back(entry.source);
    }
    auto words = keywords(wordsText);
    if (sources.empty() || words.empty()) return std::nullopt;
    return CollectRequest(std::move(sources), std::move(words));
}

std::optional<CollectRequest> CollectRequest::fromQuestion(std::string_view question) {
    if (!question.starts_with(questionHead)) return std::nullopt;
    auto request = fromBlock(question);
    // Sources in another order, a repeated keyword or a sixth one are changed by parsing, so the
    // rewritten question differs and the text is refused.
    if (!request || request->question() != question) return std::nullopt;
    return request;
}

std::string CollectRequest::question() const {
    std::vector<std::string_view> titles;
    for (auto source : sources_) titles.push_back(rawValue(source));
    return std::string(questionHead) + "\n来源：" + ReplyBlocks::listValue(titles, "、") + "\n关键词：" +
           ReplyBlocks::listValue(words_, "、");
}

}  // namespace brivel
