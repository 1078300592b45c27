/*
 * Computes one outlet's figures in two separate passes, first over the published releases of the
 * campaigns and then over the customers whose source names the outlet. Running sums are kept in
 * optionals and copied to the members only if something was counted, so "nothing to sum" stays
 * distinct from a sum of zero. cac then joins the two passes, dividing the spend of the first by
 * the payers of the second.
 */
#include "BrivelCore/Publishing/CampaignFigures.hpp"

#include <set>
#include <stdexcept>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Decimal sums leave their range only far beyond any amount of money; then the sum is unknown.
std::optional<Decimal> sumOfAmounts(const std::optional<Decimal>& a, const std::optional<Decimal>& b) {
    // Absence carries through: 10, then absent, then 5 gives absent, not 15.
    if (!a || !b) return std::nullopt;
    try {
        return *a + *b;
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
}

}  // namespace

CampaignFigures::CampaignFigures(Outlet outlet, const std::optional<UUID>& project,
                                 const std::vector<Campaign>& campaigns, const std::vector<Customer>& customers) {
    std::optional<std::int64_t> viewSum = 0;
    std::optional<std::int64_t> interactionSum = 0;
    std::optional<Decimal> spendSum = Decimal();
    for (const Campaign& campaign : campaigns) {
        // Without a project everything passes; with one, a campaign that has no project is left
        // out too.
        if (project && campaign.project != project) continue;
        for (const ReleaseRecord& release : campaign.releases) {
            if (release.outlet != outlet || release.state != ReleaseRecord::State::published) continue;
            ++posts;
            viewSum = sumOfCounts(viewSum, release.reach.views);
            interactionSum = sumOfCounts(interactionSum, release.reach.interactions());
            spendSum = sumOfAmounts(spendSum, release.reach.spent);
        }
    }
    // With no published release the sums would still be their starting zeros, so the members are
    // left absent instead.
    if (posts > 0) {
        views = viewSum;
        interactions = interactionSum;
        spend = spendSum;
    }

    std::set<UUID> counted;
    std::optional<Decimal> paid = Decimal();
    for (const Customer& customer : customers) {
        if (project && customer.project != project) continue;
        if (!Text::equalsIgnoringCase(customer.source, outlet.title())) continue;
        // A customer listed twice counts once, by the first record that passes the filters. The id
        // is inserted after them, so a record of another source does not use it up.
        if (!counted.insert(customer.id).second) continue;
        ++leads;
        // An absent, zero or negative amount makes a lead but not a payer.
        if (customer.received && *customer.received > Decimal()) {
            ++paying;
            paid = sumOfAmounts(paid, customer.received);
        }
    }
    if (paying > 0) received = paid;
}

std::optional<Decimal> CampaignFigures::cac() const {
    // Also keeps the division from a zero divisor. A spend of 300 with 4 payers gives 75.
    if (paying == 0 || !spend) return std::nullopt;
    return *spend / Decimal(paying);
}

}  // namespace brivel
