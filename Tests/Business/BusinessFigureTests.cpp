/*
 * Builds Business values and customers in memory and checks the BusinessFigures computed from
 * them: customer channels, purchase punctuality and budgets, batch yield, new-product revenue and
 * issue counts. The figures come from one helper that fixes the current instant and the Shanghai
 * calendar, so results that turn on a day boundary do not depend on the machine's clock or zone.
 * Amounts are written as decimal text and compared as decimals, and an absent result is kept apart
 * from a zero one throughout.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/BusinessFigures.hpp"

namespace brivel {
namespace {

// Days begin in Shanghai; `now` is 2025-03-07 10:00 there.
const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));
// Takes wall time to the minute and appends the seconds and Shanghai's offset: "2025-03-07T10:00"
// becomes "2025-03-07T10:00:00+08:00", which is 02:00 UTC. The parse result is dereferenced at
// once, so the text must be well formed.
Date at(std::string_view wallTime) { return *Date::fromISO8601(std::string(wallTime) + ":00+08:00"); }
const Date now = at("2025-03-07T10:00");

Decimal number(std::string_view text) { return *Decimal::parse(text); }
// Absent text stays absent instead of turning into zero. The tests rely on this, because an
// unknown cost and a cost of "0" lead to different figures.
std::optional<Decimal> maybe(std::optional<std::string_view> text) {
    return text ? std::optional<Decimal>(number(*text)) : std::nullopt;
}

// Only source and the two amounts vary between test customers. Either amount can be left unknown
// by passing nullopt.
Customer customer(std::string source, std::optional<std::string_view> received, std::optional<std::string_view> acquisition) {
    Customer made(now);
    made.name = "客户";
    made.source = std::move(source);
    made.received = maybe(received);
    made.acquisition = maybe(acquisition);
    return made;
}

// An order without an arrival is still open. Amount and budget default to absent, so a case that
// is only about punctuality adds nothing to the money figures.
Purchase purchase(std::string supplier, Date due, std::optional<Date> arrived, std::optional<std::string_view> amount = {},
                  std::optional<std::string_view> budget = {}) {
    Purchase made(due);
    made.supplier = std::move(supplier);
    made.arrived = arrived;
    made.amount = maybe(amount);
    made.budget = maybe(budget);
    return made;
}

BusinessFigures figures(const Business& business, const std::vector<Customer>& customers = {}) {
    return BusinessFigures(business, customers, now, shanghai);
}

TEST(BusinessFigureTests, ChannelsGroupCustomersByTheirTrimmedSource) {
    EXPECT_TRUE(figures(Business()).channels.empty());
    // Nine customers fall into seven channels. The empty and the blank source share one channel,
    // and the padded and the plain 抖音 share another. The input order differs from the expected
    // order, so the result has to be sorted.
    const auto channels = figures(Business(), {
                                                  customer("", "0", std::nullopt),
                                                  customer(" \n", std::nullopt, "5"),
                                                  customer(" 抖音 ", "300", "100"),
                                                  customer("抖音", std::nullopt, "0"),
                                                  customer("小红书", "300", std::nullopt),
                                                  customer("Web", "50", "80"),
                                                  customer("web", "50", "80"),
                                                  customer("Ａ", "0", std::nullopt),
                                                  customer("B", "0", std::nullopt),
                                              })
                              .channels;
    // Channels come by received money, highest first; the notes on the rows give the tie-breaks. A
    // channel's cost is the sum of its customers' acquisition, and it is absent as soon as one of
    // them has none.
    const struct {
        const char* id;
        std::int64_t customers, paying;
        const char* received;
        // The return rate is a percentage of the cost: 抖音 received 300 for 100 + 0, so (300 - 100)
        // / 100 gives 200, and Web gives (50 - 80) / 80 = -37.5.
        std::optional<std::string_view> cost, returnRate;
    } expected[] = {
        {"抖音", 2, 1, "300", "100", "200"},  // equal money: more customers first
        {"小红书", 1, 1, "300", std::nullopt, std::nullopt},
        {"Web", 1, 1, "50", "80", "-37.5"},  // letter case makes two channels
        {"web", 1, 1, "50", "80", "-37.5"},
        {"未记录来源", 2, 0, "0", std::nullopt, std::nullopt},  // one without acquisition
        {"B", 1, 0, "0", std::nullopt, std::nullopt},  // then by code point: B before Ａ
        {"Ａ", 1, 0, "0", std::nullopt, std::nullopt},
    };
    // This must stop the test on a mismatch, because the loop below indexes the expected rows by
    // the number of channels and would otherwise read past their end.
    ASSERT_EQ(channels.size(), std::size(expected));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto& channel = channels[i];
        EXPECT_EQ(channel.id, expected[i].id);
        EXPECT_EQ(channel.customers, expected[i].customers) << channel.id;
        EXPECT_EQ(channel.paying, expected[i].paying) << channel.id;
        EXPECT_EQ(channel.received, number(expected[i].received)) << channel.id;
        EXPECT_EQ(channel.cost, maybe(expected[i].cost)) << channel.id;
        EXPECT_EQ(channel.returnRate(), maybe(expected[i].returnRate)) << channel.id;
    }
    // A cost of zero gives no return rate.
    EXPECT_EQ(figures(Business(), {customer("x", "10", "0")}).channels.front().returnRate(), std::nullopt);
}

// Days decide, not elapsed hours. The order due on 03-06 at 09:00 and delivered 23 hours later is
// late because it came on the next date, while the one delivered 14.5 hours after its due time on
// the same date is on time.
TEST(BusinessFigureTests, PurchasesArePunctualByCalendarDays) {
    Business business;
    business.purchases = {
        purchase("甲", at("2025-03-06T12:00"), std::nullopt, "120", "100"),            // overdue, late
        purchase("甲", at("2025-03-07T18:00"), std::nullopt, "80", "100"),             // due today: undecided
        purchase("乙", at("2025-03-06T09:00"), at("2025-03-07T08:00"), std::nullopt),  // arrived a day late
        purchase("乙", at("2025-03-05T09:00"), at("2025-03-05T23:30")),                // late evening: on time
        purchase(" 乙", at("2025-03-04T09:00"), at("2025-03-03T09:00"), "10"),          // early
        purchase("", at("2025-03-09T09:00"), std::nullopt, "5"),                        // not due yet
    };
    const BusinessFigures made = figures(business);
    // Only an order that has not arrived counts as overdue. The one that arrived a day late lowers
    // the punctuality but is not overdue any more.
    EXPECT_EQ(made.overdue, 1);
    EXPECT_EQ(made.onTime, number("50"));  // 2 of the 4 decided
    // Orders that lack a budget, here those of 10 and 5, stay out of the difference.
    EXPECT_EQ(made.overBudget, number("0"));  // +20 and −20, present
    // " 乙" is trimmed into 乙, which leaves three suppliers. They stand with falling amounts, 200,
    // 10 and 5, although 乙 has three orders and 甲 two.
    ASSERT_EQ(made.suppliers.size(), 3u);
    EXPECT_EQ(made.suppliers[0].id, "甲");
    EXPECT_EQ(made.suppliers[0].orders, 2);
    EXPECT_EQ(made.suppliers[0].amount, number("200"));
    // One late order is decided and the one due today is left out, so this is 0 of 1, a real zero
    // and not an absent rate.
    EXPECT_EQ(made.suppliers[0].onTime, number("0"));
    EXPECT_EQ(made.suppliers[1].id, "乙");
    EXPECT_EQ(made.suppliers[1].amount, number("10"));
    // The expected value repeats the division and multiplication in decimals, so it carries the
    // same rounding of 2/3 as the figure; a shortened literal would not be equal.
    EXPECT_EQ(made.suppliers[1].onTime, number("2") / number("3") * number("100"));
    // A blank supplier keeps its empty id, unlike a blank customer source, which gets a label.
    EXPECT_EQ(made.suppliers[2].id, "");
    EXPECT_EQ(made.suppliers[2].onTime, std::nullopt);

    // One order is due tomorrow and one at this very instant, so none is decided. Rates and the
    // budget difference are then absent, but a supplier's amount is a plain sum and becomes 0.
    Business undecided;
    undecided.purchases = {purchase("丙", at("2025-03-08T09:00"), std::nullopt), purchase("丙", now, std::nullopt)};
    const BusinessFigures waiting = figures(undecided);
    EXPECT_EQ(waiting.onTime, std::nullopt);
    EXPECT_EQ(waiting.suppliers.front().onTime, std::nullopt);
    EXPECT_EQ(waiting.suppliers.front().amount, number("0"));
    EXPECT_EQ(waiting.overBudget, std::nullopt);
    EXPECT_EQ(waiting.overdue, 0);
}

TEST(BusinessFigureTests, YieldNewProductsAndFeedback) {
    Business business;
    const auto batch = [](std::optional<std::string_view> made, std::optional<std::string_view> good) {
        Batch one(now);
        one.made = maybe(made);
        one.good = maybe(good);
        return one;
    };
    // Only the first batch has both numbers and a made count above zero: 90 / 100 gives 90.
    // Counting the 50 whose good units are unknown would give 60 instead.
    business.batches = {batch("100", "90"), batch("50", std::nullopt), batch("0", "0"), batch(std::nullopt, "5")};
    EXPECT_EQ(figures(business).yield, number("90"));
    // With no usable batch left the yield is absent, so nothing is divided by zero.
    business.batches = {batch("50", std::nullopt), batch("0", "0")};
    EXPECT_EQ(figures(business).yield, std::nullopt);

    const auto product = [](std::optional<Date> launched, std::optional<std::string_view> revenue) {
        Product one;
        one.launched = launched;
        one.revenue = maybe(revenue);
        return one;
    };
    // Twelve calendar months before now, 2024-03-07 10:00 in Shanghai, is the earliest launch that
    // still counts as new.
    const Date yearBack = shanghai.addingMonths(now, -12);
    // Revenue totals zero here, so there is no share to state, even though one product is new.
    business.products = {product(now, "0"), product(std::nullopt, std::nullopt)};
    EXPECT_EQ(figures(business).newProductShare, std::nullopt);
    // Both ends of the window are included. The products launched just before it and just after
    // now add their 30 and 40 to the total only, as does an unlaunched product's revenue.
    business.products = {product(yearBack, "10"), product(now, "20"), product(yearBack.adding(-1), "30"),
                         product(now.adding(1), "40"), product(std::nullopt, "0")};
    EXPECT_EQ(figures(business).newProductShare, number("30"));  // 30 of 100

    const auto issue = [](Issue::Kind kind, bool closed) {
        Issue one(now);
        one.kind = kind;
        if (closed) one.closed = now;
        return one;
    };
    // Each kind has one closed and one open issue, so a count of 1 shows that the two states are
    // kept apart.
    business.issues = {issue(Issue::Kind::demand, true), issue(Issue::Kind::demand, false), issue(Issue::Kind::bug, true),
                       issue(Issue::Kind::bug, false),   issue(Issue::Kind::service, false), issue(Issue::Kind::service, true)};
    const BusinessFigures made = figures(business);
    EXPECT_EQ(made.demandsDelivered, 1);
    EXPECT_EQ(made.openDemands, 1);
    EXPECT_EQ(made.openBugs, 1);
    EXPECT_EQ(made.openService, 1);
}

}  // namespace
}  // namespace brivel
