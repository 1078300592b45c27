// The catalogued conversations of the daily brief's project cards, indexed and found with the
// memory tool's discovery rules.
#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Business/ProjectKey.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/ConversationScope.hpp"

namespace brivel {

// Files a copy of each discoverable entry under its project key. An entry without a project name
// set by the user is also filed under its folder, so a conversation the user has assigned to one
// project is not drawn into another merely because it ran in that folder.
DailyBrief::ProjectActivity::ProjectActivity(const std::vector<CatalogEntry>& entries) {
    for (const CatalogEntry& entry : entries) {
        if (!discoverable(entry.session)) continue;
        const std::string name = entry.project ? *entry.project : entry.guess ? *entry.guess : entry.session.place();
        byKey[projectKey(name)].push_back(entry);
        if (!entry.project) byFolder[entry.session.folder].push_back(entry);
    }
}

std::optional<DailyBrief::ProjectActivity::Latest> DailyBrief::ProjectActivity::latest(const ProductFile& file,
                                                                                       const Business& business) const {
    const CatalogEntry* newest = nullptr;
    const auto consider = [&](const std::map<std::string, std::vector<CatalogEntry>>& index, const std::string& key) {
        const auto found = index.find(key);
        if (found == index.end()) return;
        for (const CatalogEntry& entry : found->second) {
            // The role check waits until lookup because it needs the business settings, which the
            // constructor does not receive.
            if (!canDiscover(business, entry, Role::secretary())) continue;
            // Strictly newer only: on equal times the first candidate wins.
            if (!newest || entry.session.changed > newest->session.changed) newest = &entry;
        }
    };
    // Keys are searched before folders, so on equal times an entry found by key beats one found by
    // folder.
    for (const std::string& key : file.keys) consider(byKey, key);
    for (const std::string& folder : file.localFolders.value_or(std::vector<std::string>())) consider(byFolder, folder);
    if (!newest) return std::nullopt;

    const ToolSession& session = newest->session;
    std::string title = session.title;
    if (business.conversationGuides) {
        const auto guide = business.conversationGuides->find(session.id());
        if (guide != business.conversationGuides->end()) title = guide->second;
    }
    // The title is judged only after the newest entry is chosen: an empty or unsafe one yields no
    // result, not the next older conversation. A guide recorded for the session replaces the title
    // even when that guide is empty.
    if (title.empty() || ProductFinding::unsafe(title)) return std::nullopt;
    return Latest{session.changed, Calendar::current().dayKey(session.changed) + " · " +
                                       std::string(rawValue(session.engine)) + " 讨论过「" +
                                       Text::characterPrefix(title, 54) + "」"};
}

}  // namespace brivel
