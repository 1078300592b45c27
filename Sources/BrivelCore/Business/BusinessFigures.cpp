/*
 * Derives summary figures from customer and business records inside one constructor, writing
 * nothing back to those records. Customers and purchases are first grouped by a text key, then
 * each group is totalled and the groups are sorted by money. The groups hold pointers into the
 * caller's lists, so these must not change while the constructor runs; the finished figures keep
 * values only. Each ratio is computed behind a check on its divisor, and a figure whose check
 * fails stays absent.
 */
#include "BrivelCore/Business/BusinessFigures.hpp"

#include <algorithm>
#include <map>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// on-time ÷ decided × 100 over the purchases whose punctuality is decided; none when none is.
std::optional<Decimal> onTimeShare(const std::vector<const Purchase*>& purchases, Date now, const Calendar& calendar) {
    // A purchase without a verdict counts on neither side. With five purchases, one undecided and
    // three of the other four on time, the share is 3 / 4 × 100 = 75.
    std::int64_t decided = 0;
    std::int64_t punctual = 0;
    for (const Purchase* purchase : purchases) {
        const std::optional<bool> onTime = purchase->onTime(now, calendar);
        if (!onTime) continue;
        ++decided;
        if (*onTime) ++punctual;
    }
    if (decided == 0) return std::nullopt;
    return Decimal(punctual) / Decimal(decided) * Decimal(100);
}

// The keys in order of first appearance, each with its records in list order.
template <class Record>
std::vector<std::pair<std::string, std::vector<const Record*>>> grouped(const std::vector<Record>& records,
                                                                         std::string (*key)(const Record&)) {
    std::vector<std::pair<std::string, std::vector<const Record*>>> groups;
    // Holds each key's position in groups, because iterating the map itself would give key order
    // instead of first appearance. Keys a, b, a yield a with records 0 and 2, then b with record
    // 1.
    std::map<std::string, std::size_t> index;
    for (const Record& record : records) {
        std::string name = key(record);
        // emplace leaves an existing entry alone, so groups.size() becomes the position only for a
        // new key. The map takes a copy of name, which is why it can be moved from afterwards.
        const auto [place, added] = index.emplace(name, groups.size());
        if (added) groups.emplace_back(std::move(name), std::vector<const Record*>());
        groups[place->second].second.push_back(&record);
    }
    return groups;
}

// All blank sources share one label, and a source that is literally that label joins the same
// channel.
std::string channelOf(const Customer& customer) {
    std::string source = Text::trimmed(customer.source);
    return source.empty() ? "未记录来源" : source;
}

std::string supplierOf(const Purchase& purchase) { return Text::trimmed(purchase.supplier); }

}  // namespace

std::optional<Decimal> BusinessFigures::Channel::returnRate() const {
    // Cost 200 with 500 received gives 150; with 100 received it gives -50.
    if (!cost || *cost <= Decimal()) return std::nullopt;
    return (received - *cost) / *cost * Decimal(100);
}

BusinessFigures::BusinessFigures(const Business& business, const std::vector<Customer>& customers, Date now,
                                 const Calendar& calendar) {
    for (auto& [id, members] : grouped(customers, channelOf)) {
        Channel channel{id, static_cast<std::int64_t>(members.size()), 0, Decimal(), Decimal()};
        for (const Customer* customer : members) {
            // A present amount of zero is added to the total but does not make the customer a
            // paying one.
            if (customer->received && *customer->received > Decimal()) ++channel.paying;
            if (customer->received) channel.received += *customer->received;
            // One customer without an acquisition cost removes the channel's cost for good, since
            // the other branch adds only while a cost is still present. Costs 30, none, 20 give no
            // cost rather than 50.
            if (!customer->acquisition) {
                channel.cost.reset();
            } else if (channel.cost) {
                *channel.cost += *customer->acquisition;
            }
        }
        channels.push_back(std::move(channel));
    }
    // Grouping makes the ids distinct, so the final comparison settles every tie and the order
    // does not depend on std::sort, which is not stable.
    std::sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) {
        if (a.received != b.received) return a.received > b.received;
        if (a.customers != b.customers) return a.customers > b.customers;
        return a.id < b.id;  // byte order of UTF-8 is code point order
    });

    for (auto& [id, members] : grouped(business.purchases, supplierOf)) {
        Supplier supplier{id, static_cast<std::int64_t>(members.size()), Decimal(), onTimeShare(members, now, calendar)};
        for (const Purchase* purchase : members) {
            // A purchase without an amount still counts as an order and adds nothing here.
            if (purchase->amount) supplier.amount += *purchase->amount;
        }
        suppliers.push_back(std::move(supplier));
    }
    std::sort(suppliers.begin(), suppliers.end(), [](const Supplier& a, const Supplier& b) {
        if (a.amount != b.amount) return a.amount > b.amount;
        return a.id < b.id;
    });

    std::vector<const Purchase*> purchases;
    const Date today = calendar.startOfDay(now);
    for (const Purchase& purchase : business.purchases) {
        purchases.push_back(&purchase);
        // Whole days are compared, so a purchase due earlier today is not yet overdue.
        if (!purchase.arrived && calendar.startOfDay(purchase.due) < today) ++overdue;
        // The sum appears with the first purchase that has both values, and savings offset
        // overruns: 120 against 100 and 80 against 90 give 20 - 10 = 10.
        if (purchase.amount && purchase.budget) overBudget = overBudget.value_or(Decimal()) + (*purchase.amount - *purchase.budget);
    }
    onTime = onTimeShare(purchases, now, calendar);

    Decimal made;
    Decimal good;
    for (const Batch& batch : business.batches) {
        // A batch without a good count must stay out of both sums, or its output would lower the
        // yield. 100 made with 90 good, plus 50 made with no count, gives 90 rather than 60.
        if (!batch.made || *batch.made <= Decimal() || !batch.good) continue;
        made += *batch.made;
        good += *batch.good;
    }
    if (made > Decimal()) yield = good / made * Decimal(100);

    Decimal revenue;
    for (const Product& product : business.products) {
        if (product.revenue) revenue += *product.revenue;
    }
    if (revenue > Decimal()) {
        // A calendar always forms the date a year back, so the window never falls back to `now`.
        const Date since = calendar.addingMonths(now, -12);
        Decimal recent;
        for (const Product& product : business.products) {
            // Both ends of the window are included. A product without a launch date stays in the
            // divisor only: 50 recent out of 200 in total gives 25.
            if (product.revenue && product.launched && since <= *product.launched && *product.launched <= now) {
                recent += *product.revenue;
            }
        }
        newProductShare = recent / revenue * Decimal(100);
    }

    for (const Issue& issue : business.issues) {
        switch (issue.kind) {
            case Issue::Kind::demand:
                if (issue.closed) ++demandsDelivered;
                else ++openDemands;
                break;
            case Issue::Kind::service:
                if (!issue.closed) ++openService;
                break;
            case Issue::Kind::bug:
                if (!issue.closed) ++openBugs;
                break;
        }
    }
}

}  // namespace brivel
