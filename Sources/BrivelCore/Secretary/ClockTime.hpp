#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

// A time of day as the user wrote it: "下午三点", "10:30", "十点一刻", "九点四十", "三点零五分",
// "3点30". Both local readers of the secretary (appointments and recurring tasks) read times
// only through this, so a time reads alike in both and what was read is cut out whole.
struct ClockTime {
    std::int64_t minute = 0;  // minute of the day
    // An evening word named the midnight that ends its day (晚上12点, 晚上零点, 每晚0:30): the
    // time falls on the next day.
    bool nextDay = false;
    Text::Range range;  // where the time stands in the text it was read from, 分 included

    // The first time of day written in the text; none when there is none or the first one does
    // not read as a time ("一三点", "25:00", a bare "一点").
    static std::optional<ClockTime> first(std::string_view text);

    // The text with every time written in it taken out, also those that do not read as a time
    // ("25点"): what is left of a request once its schedule is known.
    static std::string removed(std::string_view text);

    // A whole number the user typed, in ASCII or full-width digits ("２２２２" 2222).
    static std::optional<std::int64_t> typedNumber(std::string_view digits);

    bool operator==(const ClockTime&) const = default;
};

}  // namespace brivel
