#include "BrivelCore/Foundation/Date.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace brivel {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

constexpr bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned daysInMonth(int year, unsigned month) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Seconds since 1970 of the first and last second with a four-digit year.
constexpr std::int64_t firstFormattableSecond = daysFromCivil(0, 1, 1) * secondsPerDay;
constexpr std::int64_t lastFormattableSecond = daysFromCivil(10000, 1, 1) * secondsPerDay - 1;

// A cursor over ISO 8601 text that reads fixed-width fields.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }

    bool take(char expected) {
        if (atEnd() || text_[position_] != expected) return false;
        ++position_;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Exactly `width` digits.
    std::optional<int> number(std::size_t width) {
        if (text_.size() - position_ < width) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const char c = text_[position_ + i];
            if (!isDigit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        position_ += width;
        return value;
    }

    // One or more digits after a point, as milliseconds: digits past the third are cut off.
    std::optional<int> milliseconds() {
        int value = 0;
        std::size_t count = 0;
        while (!atEnd() && isDigit(text_[position_])) {
            if (count < 3) value = value * 10 + (text_[position_] - '0');
            ++count;
            ++position_;
        }
        if (count == 0) return std::nullopt;
        for (std::size_t i = count; i < 3; ++i) value *= 10;
        return value;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// "Z", "z" or a sign with hours and optional minutes (with or without a colon), in seconds east
// of UTC.
std::optional<int> readZoneOffset(Reader& reader) {
    if (reader.take('Z') || reader.take('z')) return 0;
    int sign = 1;
    if (reader.take('-')) {
        sign = -1;
    } else if (!reader.take('+')) {
        return std::nullopt;
    }
    const auto hours = reader.number(2);
    if (!hours || *hours > 23) return std::nullopt;
    int minutes = 0;
    if (!reader.atEnd()) {
        reader.take(':');  // "+08:00" and "+0800" are both offsets
        const auto read = reader.number(2);
        if (!read || *read > 59) return std::nullopt;
        minutes = *read;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

}  // namespace

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(sinceEpoch).count());
}

Date Date::fromUnix(double secondsSince1970) {
    return Date{secondsSince1970 - intervalBetween1970AndReferenceDate};
}

double Date::timeIntervalSince1970() const {
    return timeIntervalSinceReferenceDate + intervalBetween1970AndReferenceDate;
}

Date Date::adding(double seconds) const { return Date{timeIntervalSinceReferenceDate + seconds}; }

std::string Date::iso8601() const {
    const double unixSeconds = std::floor(timeIntervalSince1970());
    if (!(unixSeconds >= static_cast<double>(firstFormattableSecond) &&
          unixSeconds <= static_cast<double>(lastFormattableSecond))) {
        throw std::domain_error("date outside the years 0000 to 9999");
    }
    const auto seconds = static_cast<std::int64_t>(unixSeconds);
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - (secondsPerDay - 1)) / secondsPerDay;
    const std::int64_t secondOfDay = seconds - days * secondsPerDay;
    const CivilDate civil = civilFromDays(days);
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                                     static_cast<int>(civil.year), civil.month, civil.day,
                                     static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                                     static_cast<int>(secondOfDay % 60));
    // The range checked above gives every field its width: "YYYY-MM-DDTHH:MM:SSZ".
    if (length != 20) throw std::logic_error("ISO 8601 text of unexpected length");
    return text;
}

std::optional<Date> Date::fromISO8601(std::string_view text, ISO8601Fraction fraction) {
    Reader reader(text);
    const auto year = reader.number(4);
    if (!year || !reader.take('-')) return std::nullopt;
    const auto month = reader.number(2);
    if (!month || *month < 1 || *month > 12 || !reader.take('-')) return std::nullopt;
    const auto day = reader.number(2);
    if (!day || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month)) return std::nullopt;
    if (!reader.take('T')) return std::nullopt;
    const auto hour = reader.number(2);
    if (!hour || *hour > 23 || !reader.take(':')) return std::nullopt;
    const auto minute = reader.number(2);
    if (!minute || *minute > 59 || !reader.take(':')) return std::nullopt;
    const auto second = reader.number(2);
    if (!second || *second > 59) return std::nullopt;
    int milliseconds = 0;
    if (fraction == ISO8601Fraction::required) {
        if (!reader.take('.')) return std::nullopt;
        const auto read = reader.milliseconds();
        if (!read) return std::nullopt;
        milliseconds = *read;
    }
    const auto offset = readZoneOffset(reader);
    if (!offset || !reader.atEnd()) return std::nullopt;

    const std::int64_t unixSeconds = daysFromCivil(*year, *month, *day) * secondsPerDay + *hour * 3600 +
                                     *minute * 60 + *second - *offset;
    // Whole milliseconds first, then seconds, so "….123Z" is the same double the platform reads.
    const double unixMilliseconds = static_cast<double>(unixSeconds * 1000 + milliseconds);
    return fromUnix(unixMilliseconds / 1000);
}

std::string Date::decimalText(double value) {
    if (value == 0) return "0";  // also -0
    // Fixed notation of the smallest double needs 2 + 324 digits; the largest needs 309.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

}  // namespace brivel
