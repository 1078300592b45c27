/*
 * Records the memory usage of runs and sums it up per employee over a recent window. trackMemory
 * appends to a capped list, and memoryReport filters that list, groups it by employee and formats
 * one text entry per group.
 */
#include <algorithm>
#include <map>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {

namespace {

// The report looks this far back: 28 days.
constexpr double window = 2419200;

}  // namespace

void Business::trackMemory(const Run& run, const MemoryUsage& usage, const std::optional<TokenUsage>& tokens,
                           const std::optional<UUID>& project) {
    // The first record of a run wins: a second call with the same run identifier changes nothing,
    // even if its usage or tokens differ.
    if (memoryRuns && std::any_of(memoryRuns->begin(), memoryRuns->end(),
                                  [&](const MemoryRun& record) { return record.id == run.id; }))
        return;
    if (!memoryRuns) memoryRuns.emplace();
    const Role& role = run.assignment.role;
    memoryRuns->push_back(MemoryRun{run.id, role.rawValue, role.duty(), project, Date::now(), usage, tokens});
    // New records go to the end, so trimming the front drops the oldest. With three records above
    // the limit, the first three go.
    if (memoryRuns->size() > MemoryRun::limit)
        memoryRuns->erase(memoryRuns->begin(), memoryRuns->end() - std::ptrdiff_t(MemoryRun::limit));
}

std::vector<std::string> Business::memoryReport(const std::vector<Role>& members, const std::string& duty,
                                                const std::optional<UUID>& project, Date now) const {
    std::map<std::string, std::vector<const MemoryRun*>> groups;  // by employee identifier, ascending
    const Date start = now.adding(-window);
    // Gives the loop a list to refer to when there are no records. Both branches are const
    // lvalues, so nothing is copied and the pointers kept in groups stay valid after the loop.
    static const std::vector<MemoryRun> none;
    for (const MemoryRun& record : memoryRuns ? *memoryRuns : none) {
        // A record exactly 28 days old still counts.
        if (record.at < start) continue;
        // Without a project all records pass; with one, records that have no project are left out.
        if (project && record.project != project) continue;
        if (!duty.empty() && record.duty != duty) continue;
        groups[record.employee].push_back(&record);
    }
    std::vector<std::string> entries;
    for (const auto& [employee, records] : groups) {
        // A group exists only once a record is pushed, so front() has an element. Its duty names
        // an employee who is not among the members.
        std::string name = records.front()->duty + "（历史员工）";
        for (const Role& member : members) {
            if (member.rawValue == employee) name = member.title;
        }
        std::int64_t metered = 0, tokens = 0, asked = 0, found = 0, searches = 0, hits = 0, characters = 0, pages = 0,
                     errors = 0;
        for (const MemoryRun* record : records) {
            // Runs without token figures stay out of both the sum and the divisor of the average.
            if (record->tokens) ++metered, tokens += record->tokens->input + record->tokens->output;
            if (record->usage.suggested) ++asked, found += *record->usage.suggested ? 1 : 0;
            searches += record->usage.searches;
            hits += record->usage.hits;
            characters += record->usage.characters;
            pages += record->usage.pages;
            errors += record->usage.errors;
        }
        // The zero case also prevents a division by zero. The average is cut to a whole number:
        // 1000 tokens over 3 metered runs give 333.
        const std::string tokenText = metered == 0 ? std::string(TokenUsage::unknownText)
                                                   : std::to_string(metered) + " 次可计量，共 " + std::to_string(tokens) +
                                                         " token，平均 " + std::to_string(tokens / metered) + " / 次";
        const std::string suggestionText =
            asked == 0 ? "无自动检索" : "自动命中 " + std::to_string(found) + "/" + std::to_string(asked);
        const std::string searchText =
            searches == 0 ? "无主动搜索" : "主动搜索命中 " + std::to_string(hits) + "/" + std::to_string(searches);
        entries.push_back(name + " · " + std::to_string(records.size()) + " 次任务 · " + tokenText + "\n背景 " +
                          std::to_string(characters) + " 字 · " + suggestionText + " · " + searchText + " · 原文 " +
                          std::to_string(pages) + " 页 · 错误 " + std::to_string(errors) + " 次");
    }
    return entries;
}

}  // namespace brivel
