#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace brivel {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, the reference date stored files use.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double intervalBetween1970AndReferenceDate = 978307200;

    // The platform's outermost dates, used where a missing date sorts first or last.
    static constexpr Date distantPast() { return Date{-63114076800}; }
    static constexpr Date distantFuture() { return Date{63113904000}; }

    static Date now();
    static Date fromUnix(double secondsSince1970);
    double timeIntervalSince1970() const;
    Date adding(double seconds) const;

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;

    // "2025-03-30T00:30:00Z": UTC, whole seconds (the fraction is cut off, as the platform does).
    // Throws std::domain_error for a date that is not finite or lies outside the four-digit years
    // (0000 to 9999 in the proleptic Gregorian calendar).
    std::string iso8601() const;

    // Whether the text read by fromISO8601 carries fractional seconds after the seconds.
    enum class ISO8601Fraction { none, required };

    // Reads internet date-time text: "yyyy-MM-ddTHH:mm:ss", with fraction ".s..." when
    // required, then "Z" or an offset ("+08:00", "+0800", "+08"). Fractions are kept to the
    // millisecond (cut off below). Anything else, including out-of-range fields, gives nullopt.
    static std::optional<Date> fromISO8601(std::string_view text,
                                           ISO8601Fraction fraction = ISO8601Fraction::none);

    // A double as plain decimal text for SQL columns: fixed notation, the shortest digits that
    // read back to the same double, "0" for zero, never an exponent.
    static std::string decimalText(double value);
};

}  // namespace brivel
