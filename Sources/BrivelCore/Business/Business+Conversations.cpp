/*
 * Maintains the guide note of each session and the set of excluded sessions. Both containers are
 * optional and come into being on the first write.
 */
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::size_t guideLimit = 180;

}  // namespace

// A note that is empty after spacing is collapsed removes the session's guide.
void Business::setGuide(std::string_view note, const std::string& session) {
    const std::string text = Text::singleSpaced(note);
    if (text.empty()) {
        if (conversationGuides) conversationGuides->erase(session);
        return;
    }
    // The limit applies to the collapsed text, and throwing here leaves an earlier guide in place.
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
