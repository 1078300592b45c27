/*
 * Checks that a date pattern reads text in a fixed, a named and the UTC zone, and yields nothing
 * for text that departs from it. Expected instants come from ISO 8601 text through at().
 */
#include "BrivelCore/Foundation/DateFormatter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivel {
namespace {

// The optional is dereferenced unchecked, so pass only text that fromISO8601 accepts.
Date at(std::string_view iso) { return *Date::fromISO8601(iso); }

TEST(DateFormatterTest, ReadsThePatternInTheGivenZone) {
    const DateFormatter eastern("EEEE, MMM d, yyyy, h:mm a", *TimeZone::fixed(8 * 3600));
    EXPECT_EQ(eastern.date("Monday, Jun 2, 2025, 3:04 PM"), at("2025-06-02T07:04:00Z"));
    // 12:30 AM is half past midnight; eight hours back from there is 16:30 on the day before.
    EXPECT_EQ(eastern.date("Monday, Jun 2, 2025, 12:30 AM"), at("2025-06-01T16:30:00Z"));

    const DateFormatter named("yyyy-MM-dd HH:mm", *TimeZone::named("America/New_York"));
    EXPECT_EQ(named.date("2025-01-15 09:00"), at("2025-01-15T14:00:00Z"));  // standard time
    EXPECT_EQ(named.date("2025-07-15 09:00"), at("2025-07-15T13:00:00Z"));  // daylight saving
}

TEST(DateFormatterTest, RefusesTextThatIsNotWhollyThePattern) {
    const DateFormatter formatter("EEEE, MMM d, yyyy, h:mm a", TimeZone::utc());
    for (const char* text : {"", "Monday, Jun 2, 2025", "Monday, Jun 2, 2025, 3:04 PM and more",
                             "Montag, Jun 2, 2025, 3:04 PM", "Monday, Jun 32, 2025, 3:04 PM", "2025-06-02T07:04:00Z"}) {
        EXPECT_EQ(formatter.date(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace brivel
