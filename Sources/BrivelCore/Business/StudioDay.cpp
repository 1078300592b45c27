/*
 * Checks a day's channel figures and totals several days, treating an absent figure as unknown
 * rather than as zero.
 */
#include "BrivelCore/Business/StudioDay.hpp"

#include <limits>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

void StudioDay::validate() const {
    constexpr std::int64_t largest = 999'999'999'999;
    for (const auto& count : {views, interactions, leads, qualified}) {
        if (count && (*count < 0 || *count > largest)) throw ClientError("请输入非负数字。");
    }
    if (cost && *cost < Decimal()) throw ClientError("请输入非负数字。");
    // Qualified leads need a given lead count: even 0 qualified is refused while `leads` is
    // absent.
    if (qualified && (!leads || *leads < *qualified)) throw ClientError("有效线索不能超过当日新增线索，请同时填新增数。");
}

std::string StudioDay::key(Date date) { return Calendar::current().dayKey(date); }

StudioDay StudioDay::total(const std::vector<StudioDay>& days) {
    StudioDay sum;
    if (days.empty()) return sum;
    const auto add = [&](std::optional<std::int64_t> StudioDay::*figure) {
        std::int64_t value = 0;
        for (const StudioDay& day : days) {
            // Leaves the total absent: 5, unknown and 7 must not read as 12.
            if (!(day.*figure)) return;
            // On overflow both addends have the same sign, so the sign of the day's figure tells
            // which limit to hold.
            if (__builtin_add_overflow(value, *(day.*figure), &value)) {
                value = *(day.*figure) < 0 ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
            }
        }
        sum.*figure = value;
    };
    add(&StudioDay::views);
    add(&StudioDay::interactions);
    add(&StudioDay::leads);
    add(&StudioDay::qualified);
    Decimal cost;
    for (const StudioDay& day : days) {
        // Cost comes last, so returning early still keeps the count totals.
        if (!day.cost) return sum;
        cost += *day.cost;
    }
    sum.cost = cost;
    return sum;
}

}  // namespace brivel
