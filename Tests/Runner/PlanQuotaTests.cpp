/*
 * Checks how a plan quota turns its meters into labels, when it counts as outdated and which meter
 * its warning names. The quotas are built by quota(), observed at t0, and each check passes its
 * own time, so no result depends on the clock. Tests that compare formatted numbers first pin a
 * locale.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Workspace/PlanQuota.hpp"
#include "Support/Locale.hpp"

namespace brivel {
namespace {

// Labels follow the current locale; these tests pin one.
using testing::ScopedLocale;

const Date t0 = Date::fromUnix(1'800'000'000);

PlanQuota quota(std::vector<PlanQuota::Meter> meters) { return PlanQuota{std::move(meters), t0}; }

TEST(PlanQuotaTests, LabelsShowTheRemainingShare) {
    const ScopedLocale english("en_US");
    // The label shows 100 minus the used share, to one decimal: 87.66 leaves 12.34, shown as
    // 12.3%. For 99.9 the difference falls just under 0.1 in binary, hence "<0.1%". Overuse stays
    // negative.
    const std::pair<double, const char*> cases[] = {
        {88, "12%"},     {87.5, "12.5%"}, {100, "0%"},      {99.95, "<0.1%"}, {99.9, "<0.1%"},
        {99.5, "0.5%"},  {87.66, "12.3%"}, {105, "-5%"},    {0, "100%"},
    };
    for (const auto& [used, label] : cases) {
        EXPECT_EQ((PlanQuota::Meter{"API", used}.label()), label) << used;
    }
    EXPECT_DOUBLE_EQ((PlanQuota::Meter{"API", 105}.remaining()), -5);
}

TEST(PlanQuotaTests, LabelsFollowALaterLocaleChange) {
    const ScopedLocale english("en_US");
    EXPECT_EQ((PlanQuota::Meter{"Auto", 87.5}.label()), "12.5%");
    const ScopedLocale german("de_DE");
    EXPECT_EQ((PlanQuota::Meter{"Auto", 87.5}.label()), "12,5%");
}

// Age counts only past 900 seconds, while a meter's reset counts from its very second.
TEST(PlanQuotaTests, OutdatedByAgeResetOrCache) {
    EXPECT_FALSE(quota({}).outdated(t0.adding(900)));
    EXPECT_TRUE(quota({}).outdated(t0.adding(900.5)));
    EXPECT_FALSE(quota({}).outdated(t0.adding(-3600)));  // observed in the future
    EXPECT_FALSE(quota({{"每周", 10}}).outdated(t0.adding(899)));

    PlanQuota reset = quota({{"5 小时", 10, t0.adding(60)}, {"每周", 10}});
    EXPECT_FALSE(reset.outdated(t0.adding(59)));
    EXPECT_TRUE(reset.outdated(t0.adding(60)));

    PlanQuota cached = quota({{"每周", 95}});
    cached.cached = true;
    EXPECT_TRUE(cached.outdated(t0));
    EXPECT_EQ(cached.warning(t0), std::nullopt);
}

// 85 used is enough to warn, 84.9 is not; on a tie the earlier meter is named.
TEST(PlanQuotaTests, WarningNamesTheMostUsedMeter) {
    const ScopedLocale english("en_US");
    EXPECT_EQ(quota({{"5 小时", 40}, {"每周", 90}}).warning(t0), "每周 剩 10%");
    EXPECT_EQ(quota({{"套餐总量", 85}, {"API", 85}}).warning(t0), "套餐总量 剩 15%");
    EXPECT_EQ(quota({{"套餐总量", 84.9}, {"API", 10}}).warning(t0), std::nullopt);
    EXPECT_EQ(quota({}).warning(t0), std::nullopt);
    EXPECT_EQ(quota({{"每周", 99}}).warning(t0.adding(901)), std::nullopt);  // outdated
}

}  // namespace
}  // namespace brivel
