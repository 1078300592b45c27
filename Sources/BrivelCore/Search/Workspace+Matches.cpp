#include <map>

#include "BrivelCore/Search/SearchQuery.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

constexpr std::size_t excerptLimit = 700;

SearchHit hit(std::string source, std::string title, std::string text, std::optional<Date> date) {
    return {UUID(), std::move(source), std::move(title), std::move(text), date, std::nullopt, std::nullopt};
}

}  // namespace

std::vector<std::pair<int, SearchHit>> Workspace::matches(const SearchQuery& query) const {
    std::map<UUID, Date> finished;
    for (const auto& record : runs) finished[record.id] = record.finished;  // a later record wins

    std::vector<std::pair<int, SearchHit>> found;
    const std::size_t count = events.size();
    for (std::size_t i = 0; i < count; ++i) {
        const GroupEvent& event = events[i];
        // Newer messages rank a little higher: 0 for the oldest up to 8 for the newest.
        const int bonus = static_cast<int>(9 * i / count);
        if (const auto* user = std::get_if<GroupEvent::Kind::User>(&event.kind.value)) {
            // A message that itself asks to search the past would only find itself.
            if (SearchQuery::asks(user->text)) continue;
            const int score = query.score(user->text);
            if (score <= 0) continue;
            found.emplace_back(score + bonus, hit("群聊", "我", query.excerpt(user->text, excerptLimit), std::nullopt));
        } else if (const auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value)) {
            const std::string text = report->artifact ? report->artifact->fullReply(report->text) : report->text;
            const int score = query.score(text);
            if (score <= 0) continue;
            std::optional<Date> date;
            if (event.run) {
                if (const auto at = finished.find(*event.run); at != finished.end()) date = at->second;
            }
            found.emplace_back(score + bonus, hit("群聊", report->role.title, query.excerpt(text, excerptLimit), date));
        }
    }
    for (const auto& memory : memories) {
        if (memory.hidden) continue;
        const int score = query.score(memory.text);
        if (score <= 0) continue;
        found.emplace_back(score + 20, hit("项目记忆",
                                           memory.employee + " · " + std::string(projectMemoryKindRawValues.rawValue(memory.kind)),
                                           query.excerpt(memory.text, excerptLimit), memory.created));
    }
    for (const auto& decision : decisions) {
        if (decision.status != Decision::Status::answered) continue;
        const std::string text = decision.question + "\n决定：" + decision.answer.value_or("");
        const int score = query.score(text);
        if (score <= 0) continue;
        found.emplace_back(score + 25, hit("你的决定", decision.employee, query.excerpt(text, excerptLimit), decision.created));
    }
    return found;
}

}  // namespace brivel
