#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::size_t guideLimit = 180;

// The note's words joined with one blank: any run of white space or line breaks becomes one
// blank, and none is left at either end.
std::string normalizedNote(std::string_view note) {
    std::u32string words;
    bool gap = false;
    for (const char32_t c : Text::codePoints(note)) {
        if (Text::isWhitespaceOrLineBreak(c)) {
            gap = !words.empty();
            continue;
        }
        if (gap) words.push_back(U' ');
        gap = false;
        words.push_back(c);
    }
    return Text::utf8(words);
}

}  // namespace

void Business::setGuide(std::string_view note, const std::string& session) {
    const std::string text = normalizedNote(note);
    if (text.empty()) {
        if (conversationGuides) conversationGuides->erase(session);
        return;
    }
    if (Text::characterCount(text) > guideLimit || TeamResource::unsafe().contains(text)) {
        throw ClientError("说明限 180 字，请去掉凭证、联系方式和敏感信息。");
    }
    if (!conversationGuides) conversationGuides.emplace();
    (*conversationGuides)[session] = text;
}

void Business::excludeSession(const std::string& session, bool excluded) {
    if (excluded) {
        if (!excludedSessions) excludedSessions.emplace();
        excludedSessions->insert(session);
    } else if (excludedSessions) {
        excludedSessions->erase(session);
    }
}

}  // namespace brivel
