#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "BrivelCore/Foundation/Date.hpp"

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace brivel {

// A time zone of ICU's database. Immutable; copies share the zone data; thread-safe.
class TimeZone {
public:
    // The zone with that identifier ("Asia/Shanghai", "UTC", "GMT+08:00"), or nullopt when the
    // database has no such zone (ICU would silently hand out "Etc/Unknown" at offset 0).
    static std::optional<TimeZone> named(std::string_view identifier);

    // Coordinated Universal Time, identifier "UTC".
    static TimeZone utc();

    // A zone at a fixed offset from GMT without daylight saving, identified like "GMT+0800"
    // ("GMT" for 0), or nullopt when the offset lies beyond 18 hours either way.
    static std::optional<TimeZone> fixed(int secondsFromGMT);

    // The machine's zone (from TZ or /etc/localtime), read now; UTC when it cannot be determined.
    static TimeZone host();

    // The zone that /etc/localtime under `root` holds, as the C library reads it, TZ aside: a
    // link into usr/share/zoneinfo names it; a copy of one of those files is the zone whose file
    // has the same bytes (the one etc/timezone names is tried first), else the fixed offset of
    // its closing rule when that has no daylight saving. Nullopt when none of these tells.
    static std::optional<TimeZone> localtime(const std::filesystem::path& root = "/");

    // The zone of the current calendar (Calendar::current()).
    static TimeZone current();

    const std::string& identifier() const { return identifier_; }

    // Seconds east of GMT at that moment, daylight saving included (Asia/Kolkata: 19800).
    int secondsFromGMT(Date date) const;

    bool operator==(const TimeZone& other) const { return identifier_ == other.identifier_; }

private:
    TimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string identifier);
    friend class Calendar;

    std::shared_ptr<const icu::TimeZone> zone_;
    std::string identifier_;
};

// Calendar fields of a moment; month and day count from 1. A default value is 0001-01-01 00:00:00.
struct DateComponents {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DateComponents&) const = default;
};

// The moments from `start` (inclusive) to `end`, the start of the next day for a day interval.
struct DateInterval {
    Date start;
    Date end;

    bool operator==(const DateInterval&) const = default;
};

// A Gregorian calendar (Julian before 1582-10-15, as the platform's) in one time zone. Immutable;
// copies are cheap; thread-safe.
//
// Daylight-saving change days are handled as the platform's calendar handles them:
// - A wall time that does not exist (Europe/Berlin 2025-03-30 02:30) is moved on by the length
//   of the gap in date() and when adding days or months (03:30 CEST), and to the first moment
//   after the gap in dateBySetting() (03:00 CEST). A day whose midnight is skipped starts at the
//   first moment after the gap.
// - A wall time that exists twice (Europe/Berlin 2025-10-26 02:30) means its first occurrence
//   (02:30 CEST, 00:30 UTC).
class Calendar {
public:
    // Throws std::invalid_argument when firstWeekday is not 1 (Sunday) to 7 (Saturday).
    explicit Calendar(TimeZone timeZone, int firstWeekday = 1);

    // The process-wide current calendar: the one installed by the innermost live Override, else
    // a calendar in the machine's zone (TimeZone::host()) with weeks starting on Sunday. It
    // follows the machine when its zone changes: a new TZ at once, a new /etc/localtime or
    // /etc/timezone within a second.
    static Calendar current();

    // Installs a calendar as the current one for its lifetime and then puts the earlier one back.
    // Meant for tests; overrides must end in the reverse order of their start.
    class Override {
    public:
        explicit Override(Calendar calendar);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::unique_ptr<Calendar> previous_;  // null when no override was live
    };

    const TimeZone& timeZone() const { return timeZone_; }
    int firstWeekday() const { return firstWeekday_; }

    // The first moment of the calendar day that contains `date`.
    Date startOfDay(Date date) const;
    // From the start of that day to the start of the next (23 or 25 hours on change days).
    DateInterval dayInterval(Date date) const;
    bool isSameDay(Date a, Date b) const;
    // "%04d-%02d-%02d" of the year, month and day ("2025-03-30", "0007-01-02").
    std::string dayKey(Date date) const;
    // 1 = Sunday, 2 = Monday, ..., 7 = Saturday.
    int weekday(Date date) const;

    // Year, month, day, hour, minute and second of the moment (the fraction of a second dropped).
    DateComponents components(Date date) const;

    // The moment of those components. Out-of-range fields carry over as on the platform
    // (2025-02-30 is 2025-03-02, month 13 is January of the next year); nullopt only when the
    // calendar cannot represent the result.
    std::optional<Date> date(const DateComponents& components) const;

    // The moment of that wall time on the day of `date`; nullopt for an hour outside 0...23 or
    // a minute or second outside 0...59.
    std::optional<Date> dateBySetting(Date date, int hour, int minute, int second = 0) const;

    // The same wall time `days` days or `months` months later (earlier when negative). A month
    // addition keeps the day when the target month has it, else takes its last day.
    Date addingDays(Date date, int days) const;
    Date addingMonths(Date date, int months) const;

    // The moment as text in an ICU date pattern ("yyyy-MM-dd HH:mm", "yyyyMMdd-HHmmss",
    // "yyyy-MM-dd'T'HH:mm:ssXXX" for "2025-03-01T09:30:00+08:00") in this calendar and zone, in
    // the fixed locale en_US_POSIX.
    std::string format(Date date, std::string_view pattern) const;

    // Reads text written in that pattern, strictly (no lenient field carrying), in this calendar
    // and zone and the fixed locale en_US_POSIX; nullopt unless the whole text reads.
    std::optional<Date> parse(std::string_view text, std::string_view pattern) const;

    bool operator==(const Calendar& other) const {
        return timeZone_ == other.timeZone_ && firstWeekday_ == other.firstWeekday_;
    }

private:
    icu::Calendar& working() const;

    TimeZone timeZone_;
    int firstWeekday_;
    std::shared_ptr<const icu::Calendar> prototype_;
};

}  // namespace brivel
