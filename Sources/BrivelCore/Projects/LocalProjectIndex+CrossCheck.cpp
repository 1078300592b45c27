/*
 * Matches the scanned projects with the product signals of the team's sessions, questions and
 * messages. The clues of all projects go into a single discovery, whose findings are grouped by
 * folded name key; each project then collects the signals under its own keys, sorted by date, and
 * reconcile() judges its activity. Projects are worked on as a copy, which finishCheck() sorts and
 * stores at the end, so a cancellation or error on the way leaves the index as it was.
 */
#include <algorithm>
#include <map>
#include <set>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"

namespace brivel {

namespace {

constexpr double activityWindow = 2'592'000;  // 30 days

// A missing date counts as the oldest, so undated entries come last in the descending sorts.
Date dateOrPast(const std::optional<Date>& date) { return date.value_or(Date::distantPast()); }

}  // namespace

void LocalProjectIndex::finishCheck(std::vector<LocalProject> projects, const ProductDiscovery& scan) {
    // Active projects come first, the latest modified at the top. Two inactive projects compare as
    // equal, and the stable sort leaves them in their previous order.
    std::stable_sort(projects.begin(), projects.end(), [](const LocalProject& a, const LocalProject& b) {
        if (a.active != b.active) return a.active;
        return a.active && dateOrPast(a.modified) > dateOrPast(b.modified);
    });
    items = std::move(projects);
    coverage = "已核对 " + std::to_string(scan.sessions) + " 个会话、" + std::to_string(scan.turns) + " 条提问和 " +
               std::to_string(scan.messages) + " 条工作台消息";
}

void LocalProjectIndex::crossCheck(TeamDatabase& database, const std::vector<CatalogEntry>& catalog,
                                   const std::vector<GroupEvent>& events, const Business& business, Date now,
                                   const Cancellation& cancellation) {
    // Runs parallel to `items`: clues[i] belongs to items[i], and the loop below relies on the
    // same index.
    std::vector<std::vector<std::string>> clues;
    std::set<std::string> names;
    for (const LocalProject& item : items) {
        clues.push_back(item.clues());
        names.insert(clues.back().begin(), clues.back().end());
    }
    const ProductDiscovery discovery(database, catalog, events, business, names, cancellation);
    const Date start = now.adding(-activityWindow);

    // Two findings whose names share a key (a product file's key not in folded form) both count.
    std::map<std::string, std::vector<ProductSignal>> table;
    for (const ProductFinding& finding : discovery.findings) {
        std::vector<ProductSignal>& signals = table[ProductFinding::key(finding.name)];
        signals.insert(signals.end(), finding.signals.begin(), finding.signals.end());
    }

    std::vector<LocalProject> projects = items;  // the index changes only once every project is done
    for (std::size_t index = 0; index < projects.size(); ++index) {
        checkCancellation(cancellation);
        // Two clues may fold to one key, and the set looks it up once; `seen` then drops a signal
        // that is reached through two different keys.
        std::set<std::string> keys;
        for (const std::string& clue : clues[index]) keys.insert(ProductFinding::key(clue));
        std::vector<ProductSignal> signals;
        std::set<std::string> seen;
        for (const std::string& key : keys) {
            const auto found = table.find(key);
            if (found == table.end()) continue;
            for (const ProductSignal& signal : found->second)
                if (seen.insert(signal.id()).second) signals.push_back(signal);
        }
        // Must come before reconcile(), which keeps only the first signals it is given.
        std::stable_sort(signals.begin(), signals.end(), [](const ProductSignal& a, const ProductSignal& b) {
            return dateOrPast(a.date) > dateOrPast(b.date);
        });
        projects[index].reconcile(signals, start, now);
    }
    finishCheck(std::move(projects), discovery);
}

}  // namespace brivel
