#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

struct ClockReading;

// A time of day as the user wrote it: "下午三点", "10:30", "十点一刻", "九点四十", "三点零五分",
// "3点30". Both local readers of the secretary (appointments and recurring tasks) read times
// only through this, so a time reads alike in both and what was read is cut out whole.
struct ClockTime {
    std::int64_t minute = 0;  // minute of the day
    // An evening word named the midnight that ends its day (晚上12点, 晚上零点, 每晚0:30): the
    // time falls on the next day.
    bool nextDay = false;
    Text::Range range;  // where the time stands in the text it was read from, 分 included

    // What the first time written in a text reads as.
    static ClockReading read(std::string_view text);

    // The first time of day written in the text; none when there is none or the first one does
    // not read as a time ("一三点", "25:00", a bare "一点", an evening word apart from its hour as
    // in "下午跟客户三点").
    static std::optional<ClockTime> first(std::string_view text);

    // Whether what follows "两点" or "三点" makes it a count of points, not a time ("：价格和交期",
    // "建议", "注意事项").
    static bool countsPoints(std::string_view after);

    // The text with every time written in it taken out, also those that do not read as a time
    // ("25点"): what is left of a request once its schedule is known.
    static std::string removed(std::string_view text);

    // A whole number the user typed, in ASCII or full-width digits ("２２２２" 2222).
    static std::optional<std::int64_t> typedNumber(std::string_view digits);

    bool operator==(const ClockTime&) const = default;
};

struct ClockReading {
    std::optional<ClockTime> time;  // none when there is none or it does not read as a time
    bool written = false;           // a time was written, read or not ("25:00", "一三点", "下午跟客户三点")
    Text::Range range;              // where the written time stands
};

}  // namespace brivel
