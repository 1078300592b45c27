/*
 * Pins how Date turns seconds into text and back. A Date counts from the start of 2001 in UTC,
 * while fromUnix and timeIntervalSince1970 use the 1970 scale, so the tables of instants give Unix
 * seconds. Writing drops the fraction and throws outside the years 0000 to 9999. Reading gives an
 * empty optional for text it does not accept, and takes a fraction only when asked to.
 */
#include "BrivelCore/Foundation/Date.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace brivel {
namespace {

TEST(DateTest, DecimalTextIsPlainAndShortest) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1735603200.5, "1735603200.5"},
        {978307200, "978307200"},
        {1735603200.123456, "1735603200.123456"},
        {1e-7, "0.0000001"},
        {0.1, "0.1"},
        {-2.25, "-2.25"},
        {1e21, "1000000000000000000000"},
    };
    // Neither a sign on zero nor an exponent may appear: -0.0 gives 0, and 1e-7 is written out
    // with all its zeros.
    for (const auto& [value, expected] : cases) EXPECT_EQ(Date::decimalText(value), expected) << expected;

    const std::string smallest = Date::decimalText(std::numeric_limits<double>::denorm_min());
    // The smallest positive double is about 4.9e-324. The single digit 5 at the 324th place is
    // enough to read it back, hence 323 zeros before it.
    EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
    double readBack = 0;
    std::from_chars(smallest.data(), smallest.data() + smallest.size(), readBack);
    EXPECT_EQ(readBack, std::numeric_limits<double>::denorm_min());
}

TEST(DateTest, ReferenceDateIs2001) {
    EXPECT_EQ(Date{}.iso8601(), "2001-01-01T00:00:00Z");
    // 978307200 is the distance in seconds between the two scales, so a Date of 1.5 is 978307201.5
    // since 1970.
    EXPECT_EQ(Date::fromUnix(978307200), Date{});
    EXPECT_EQ(Date{1.5}.timeIntervalSince1970(), 978307201.5);
    EXPECT_EQ(Date{10}.adding(-20), Date{-10});
    EXPECT_LT(Date{1}, Date{2});
    EXPECT_LT(Date::distantPast(), Date::fromUnix(-1e10));
    EXPECT_EQ(Date::distantFuture().iso8601(), "4001-01-01T00:00:00Z");
    const double now = Date::now().timeIntervalSince1970();
    EXPECT_GT(now, 1.7e9);  // a clock in this century, on the 1970 scale
}

TEST(DateTest, WritesUTCWithWholeSeconds) {
    // The cut goes toward the past, not toward zero: -0.5 lies in the last second of 1969 and must
    // not become midnight of 1970.
    const std::pair<double, const char*> cases[] = {
        {1743294600, "2025-03-30T00:30:00Z"},
        {1743294600.999, "2025-03-30T00:30:00Z"},  // the fraction is cut off
        {-0.5, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
    };
    for (const auto& [unix, expected] : cases) EXPECT_EQ(Date::fromUnix(unix).iso8601(), expected) << unix;

    // One second beyond either end of the four-digit years, then two values that name no instant.
    EXPECT_THROW(Date::fromUnix(253402300800).iso8601(), std::domain_error);
    EXPECT_THROW(Date::fromUnix(-62167219201).iso8601(), std::domain_error);
    EXPECT_THROW(Date{std::nan("")}.iso8601(), std::domain_error);
    EXPECT_THROW(Date{std::numeric_limits<double>::infinity()}.iso8601(), std::domain_error);
}

TEST(DateTest, ReadsInternetDateTimes) {
    // The first six rows name one instant. 19:00 at -05:30 is 00:30 UTC on the next day, so the
    // offset has to carry into the date.
    const std::pair<const char*, double> cases[] = {
        {"2025-03-30T00:30:00Z", 1743294600},
        {"2025-03-30T00:30:00z", 1743294600},
        {"2025-03-30T08:30:00+08:00", 1743294600},
        {"2025-03-30T08:30:00+0800", 1743294600},
        {"2025-03-30T08:30:00+08", 1743294600},
        {"2025-03-29T19:00:00-05:30", 1743294600},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"1969-12-31T23:59:59Z", -1},
        {"0001-01-01T00:00:00Z", -62135596800},
    };
    for (const auto& [text, unix] : cases) {
        const auto date = Date::fromISO8601(text);
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(date->timeIntervalSince1970(), unix) << text;
    }
    const Date date = Date::fromUnix(1743294600);
    EXPECT_EQ(Date::fromISO8601(date.iso8601()), date);
}

TEST(DateTest, RefusesOtherDateTimeTexts) {
    // Dates are held to the calendar: 1900 was no leap year, so its 29 February is refused. Hour
    // 24 and second 60 are refused too, not carried over.
    for (const char* text : {"", "2025-03-30", "2025-03-30T00:30:00", "2025-03-30T00:30:00.123Z",
                             "2025-03-30t00:30:00Z", "2025-03-30 00:30:00Z", " 2025-03-30T00:30:00Z",
                             "2025-03-30T00:30:00Z ", "2025-3-30T00:30:00Z", "25-03-30T00:30:00Z",
                             "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2023-02-29T00:00:00Z",
                             "1900-02-29T00:00:00Z", "2025-04-31T00:00:00Z", "2025-03-30T24:00:00Z",
                             "2025-03-30T00:60:00Z", "2025-03-30T00:30:60Z", "2025-03-30T00:30:00+24:00",
                             "2025-03-30T00:30:00+08:60", "2025-03-30T00:30:00+8:00", "2025-03-30T00:30:00+08:",
                             "2025-03-30T00:30:00UTC", "2025-03-30T00:30:00+08:00Z", "+2025-03-30T00:30:00Z"}) {
        EXPECT_FALSE(Date::fromISO8601(text)) << '"' << text << '"';
    }
}

TEST(DateTest, ReadsFractionalSecondsWhenAsked) {
    using Fraction = Date::ISO8601Fraction;
    const auto date = Date::fromISO8601("2025-06-01T10:20:30.123Z", Fraction::required);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeIntervalSince1970(), 1748773230123 / 1000.0);
    // Kept to the millisecond, cut off below it.
    EXPECT_EQ(Date::fromISO8601("2025-06-01T10:20:30.123999Z", Fraction::required), date);
    EXPECT_EQ(Date::fromISO8601("2025-06-01T18:20:30.123+0800", Fraction::required), date);
    // A single digit counts tenths: .5 is 500 milliseconds, not 5.
    EXPECT_EQ(Date::fromISO8601("2025-06-01T10:20:30.5Z", Fraction::required)->timeIntervalSince1970(),
              1748773230.5);
    // Once a fraction is required, leaving it out, giving a point without digits or using a comma
    // is refused.
    for (const char* text : {"2025-06-01T10:20:30Z", "2025-06-01T10:20:30.Z", "2025-06-01T10:20:30,123Z"}) {
        EXPECT_FALSE(Date::fromISO8601(text, Fraction::required)) << text;
    }
}

}  // namespace
}  // namespace brivel
