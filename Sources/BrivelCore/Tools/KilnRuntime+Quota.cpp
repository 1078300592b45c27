/*
 * Finds the plan usage of the one account that Kiln's command line uses. planQuota() runs the
 * roster and quota commands and hands both answers to quotaSnapshot(), which settles on a single
 * account and keeps the windows that meter() accepts. On a refresh the first snapshot names the
 * account to refresh and stays as the fallback.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Tools/KilnReports.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel {

namespace {

using Kiln::QuotaPanel;

constexpr const char* noQuota = "Kiln 暂无有效额度，请点「重新检查」";

// The meter a window gives, when its figures hold together at `now` (seconds since 1970).
std::optional<PlanQuota::Meter> meter(const char* name, const std::optional<QuotaPanel::Window>& window,
                                      std::optional<double> commonObservation, double now,
                                      std::optional<double>& observation) {
    if (!window) return std::nullopt;
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(window->usedPercentage >= 0 && window->usedPercentage <= 100)) return std::nullopt;
    if (!(window->resetsAt > now)) return std::nullopt;
    const std::optional<double> observed = window->observedAt ? window->observedAt : commonObservation;
    // The observation may run up to 60 seconds ahead of `now` but must lie before the reset. With
    // `now` 1000 and a reset at 5000, 1050 passes and 1070 does not.
    if (!observed || !(*observed > 0 && *observed <= now + 60 && *observed < window->resetsAt)) return std::nullopt;
    observation = observed;
    return PlanQuota::Meter{name, window->usedPercentage, Date::fromUnix(window->resetsAt)};
}

}  // namespace

KilnRuntime::QuotaSnapshot KilnRuntime::quotaSnapshot(std::string_view answer, std::string_view roster, Date now) {
    const auto envelope = decodeJson<Kiln::Envelope<QuotaPanel>>(answer);
    if (envelope.protocol != 1 || envelope.status != "completed") throw ClientError("Kiln 额度接口不可用");

    const std::vector<std::string> marked = Kiln::rosterIDs(roster);
    // These pointers refer to accounts inside `envelope`, which must stay unchanged until the
    // snapshot is built.
    std::vector<const QuotaPanel::Account*> ready;
    for (const QuotaPanel::Account& account : envelope.data.accounts) {
        // An absent `codeUnlinked` differs from true, so such an account still qualifies.
        if (account.status == "ready" && account.codeUnlinked != true) ready.push_back(&account);
    }
    std::vector<const QuotaPanel::Account*> candidates;
    // Roster marks are binding: if the marked account is not ready, no other one takes its place
    // and the count below throws. Without marks a sole ready account is taken even when not
    // enabled; among several, `enabled` decides.
    if (!marked.empty()) {
        for (const QuotaPanel::Account* account : ready) {
            if (std::find(marked.begin(), marked.end(), account->id) != marked.end()) candidates.push_back(account);
        }
    } else if (ready.size() == 1) {
        candidates = ready;
    } else {
        for (const QuotaPanel::Account* account : ready) {
            if (account->enabled) candidates.push_back(account);
        }
    }
    if (candidates.size() != 1 || candidates.front()->id.empty()) throw ClientError("请在 Kiln 确认当前 CLI 使用的账号");
    const QuotaPanel::Account& account = *candidates.front();

    const double seconds = now.timeIntervalSince1970();
    std::vector<PlanQuota::Meter> meters;
    // Starting at `now` keeps the time from lying in the future, and the oldest accepted window
    // wins: observations 300 and 20 seconds old give the one 300 seconds old.
    Date observed = now;
    if (account.quota) {
        const std::pair<const char*, const std::optional<QuotaPanel::Window>*> windows[] = {
            {"5 小时", &account.quota->fiveHour}, {"每周", &account.quota->sevenDay}};
        for (const auto& [name, window] : windows) {
            std::optional<double> observation;
            if (auto found = meter(name, *window, account.quota->observedAt, seconds, observation)) {
                meters.push_back(std::move(*found));
                observed = std::min(observed, Date::fromUnix(*observation));
            }
        }
    }

    QuotaSnapshot snapshot{account.id, account.usageChecking == true, std::nullopt};
    // With no usable window the report stays empty instead of throwing, so planQuota() can still
    // try a refresh.
    if (!meters.empty()) {
        snapshot.report = PlanQuota{std::move(meters), observed, "账号 #" + std::to_string(account.number),
                                    account.usageStatus != "reported"};
    }
    return snapshot;
}

PlanQuota KilnRuntime::planQuota(bool refresh, const Cancellation& cancellation) const {
    verifiedApp();
    const std::string roster = run(Command::roster, std::nullopt, cancellation).data;
    const QuotaSnapshot first = quotaSnapshot(run(Command::quotas, std::nullopt, cancellation).data, roster);

    // While Kiln is already checking usage, no second refresh is requested and the first figures
    // are returned as they are.
    if (refresh && !first.checking) {
        try {
            const QuotaSnapshot fresh =
                quotaSnapshot(run(Command::refreshQuota, first.id, cancellation).data, roster, Date::now());
            // Figures are taken only if the same account is still the chosen one; otherwise the
            // earlier report is used.
            if (fresh.id == first.id && fresh.report) return *fresh.report;
        } catch (const std::exception&) {
            // The refresh's own failure is not the user's concern: the earlier figures stand in.
        }
        // The catch above may have swallowed a cancellation too, so it is checked again before old
        // figures are returned.
        checkCancellation(cancellation);
        if (!first.report) throw ClientError(noQuota);
        PlanQuota cached = *first.report;
        cached.cached = true;
        return cached;
    }
    if (!first.report) throw ClientError(noQuota);
    return *first.report;
}

}  // namespace brivel
