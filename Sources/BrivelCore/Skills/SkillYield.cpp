/*
 * Works out what skill runs earn per token and flags the method sets that earn too little.
 * confirmYield writes a value and its evidence onto a stored run, SkillReturn sums such values,
 * and priorities compares the sums of two successive 28-day windows. Reviews are left out of all
 * three.
 */
#include "BrivelCore/Skills/SkillYield.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

namespace {

constexpr double window = 2'419'200;  // 28 days in seconds

// At least three confirmed runs that make up at least half of the counted ones: 3 of 6 is enough,
// 3 of 7 is not.
bool judged(const SkillReturn& figures) { return figures.confirmed >= 3 && 2 * figures.confirmed >= figures.count; }

}  // namespace

// The counters nest: each confirmed run is also measured, and each measured run is also counted. A
// run with a value but no usage raises only count, since its yield per token is unknown.
SkillReturn::SkillReturn(const std::vector<SkillRun>& runs) {
    for (const SkillRun& run : runs) {
        if (run.review) continue;
        ++count;
        if (!run.usage) continue;
        const std::int64_t spent = run.usage->input + run.usage->output;
        ++measured;
        measuredTokens += spent;
        if (!run.yuan) continue;
        ++confirmed;
        tokens += spent;
        yuan += *run.yuan;
    }
    // For example, 12 yuan over 4,000 tokens gives 12 × 1000 ÷ 4000 = 3. The condition also keeps
    // the division from meeting zero.
    if (tokens >= 1) perThousand = yuan * Decimal(1000) / Decimal(tokens);
}

std::vector<SkillReturn::Priority> SkillReturn::priorities(const std::vector<SkillRun>& runs, Date now) {
    using Key = std::tuple<std::string, std::string, std::string>;
    std::vector<Key> order;  // groups in the order first met
    std::map<Key, std::pair<std::vector<SkillRun>, std::vector<SkillRun>>> groups;  // current, prior
    for (const SkillRun& run : runs) {
        const double age = now.timeIntervalSinceReferenceDate - run.date.timeIntervalSinceReferenceDate;
        // Runs dated after now are skipped, as are those 56 days old or more. A run exactly 28
        // days old belongs to the prior window.
        if (run.review || age < 0 || age >= 2 * window) continue;
        Key key{run.duty, run.label, run.model};
        auto [group, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        (age < window ? group->second.first : group->second.second).push_back(run);
    }
    std::vector<Priority> flagged;
    for (const Key& key : order) {
        const auto& [current, prior] = groups.at(key);
        const SkillReturn c(current);
        if (!judged(c) || !c.perThousand) continue;
        // A yield of zero or less is flagged without looking at the prior window.
        bool flag = *c.perThousand <= Decimal(0);
        if (!flag) {
            const SkillReturn p(prior);
            // The current yield is positive here, so a prior window without a figure, read as 0,
            // cannot raise the flag.
            flag = judged(p) && *c.perThousand < p.perThousand.value_or(Decimal(0));
        }
        // The model separates the groups but is not kept, so two entries may carry the same duty
        // and label.
        if (flag) flagged.push_back(Priority{std::get<0>(key), std::get<1>(key), c.tokens});
    }
    std::stable_sort(flagged.begin(), flagged.end(), [](const Priority& a, const Priority& b) { return a.tokens > b.tokens; });
    return flagged;
}

void confirmYield(Business& business, const UUID& id, const std::optional<Decimal>& yuan, const std::string& evidence) {
    if (!business.skillRuns) throw ClientError("未找到实际任务。");
    auto& runs = *business.skillRuns;
    const auto record = std::find_if(runs.begin(), runs.end(), [&](const SkillRun& run) { return run.id == id && !run.review; });
    if (record == runs.end()) throw ClientError("未找到实际任务。");
    const std::string trimmed = Text::trimmed(evidence);
    // Withdrawing a value clears its evidence too and needs no evidence of its own, so it comes
    // before the evidence checks.
    if (!yuan) {
        record->yuan.reset();
        record->evidence.reset();
        return;
    }
    // Decimal has no not-a-number value, so the value itself needs no check.
    const std::size_t length = Text::characterCount(trimmed);
    if (length == 0 || length > 120 || SessionCatalog::holdsSecret(trimmed)) {
        throw ClientError("请提供 120 字内的非敏感凭据编号或核算依据。");
    }
    // The run itself is excluded, so its value can be corrected under the same evidence. Both
    // fields are written only after every check has passed, so a refusal leaves the record as it
    // was.
    const bool counted = std::any_of(runs.begin(), runs.end(), [&](const SkillRun& run) {
        return run.id != id && run.evidence && Text::equalsIgnoringCase(*run.evidence, trimmed);
    });
    if (counted) throw ClientError("该凭据已计入其他任务，不能重复归因。");
    record->yuan = yuan;
    record->evidence = trimmed;
}

}  // namespace brivel
