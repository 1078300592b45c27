#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// A request for a task that repeats, read from the user's words without a model: the schedule
// of a daily routine, a short title, a project folder and whether the task needs the public web.
// Its time of day is the first one written (ClockTime); its weekdays are listed or ranged
// ("每周一三五", "每周一到周五", "周一至周五每天").
struct RoutineRequest {
    std::int64_t at = 510;          // start as minute of the day
    bool guessed = true;            // no clock time was named; `at` comes from a period word or the default
    std::vector<std::int64_t> days;  // 1 = Sunday … 7 = Saturday, ascending; empty = every day
    std::string title;
    std::optional<std::string> folder;  // "~" expanded to the home folder, not checked on disk
    bool web = false;

    // The request the text asks for; none when it is no recurring-task request, or one this
    // reader does not take (questions, cancellations, changes).
    static std::optional<RoutineRequest> read(std::string_view text);

    // The short title of a request: a quoted name, else the first cleaned clause of 4 or more
    // characters (else the longest); "每日任务" when less than 2 characters are left.
    static std::string titleOf(std::string_view text);

    bool operator==(const RoutineRequest&) const = default;
};

}  // namespace brivel
