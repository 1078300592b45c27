/*
 * Checks the conversions between moments and wall time: day bounds, components, date arithmetic
 * and text patterns, in zones with whole-hour, half-hour and daylight saving offsets. Expected
 * values are written as UTC moments, so a wrong offset shows up directly. The later tests cover
 * where the current zone comes from: an installed Override first, then TZ, then the machine's
 * files, which MachineRoot imitates in a temporary folder.
 */
#include "BrivelCore/Foundation/Calendar.hpp"

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

// Throws on a malformed literal, so a typing error in a test cannot pass for a nullopt result.
Date utc(std::string_view text) {
    auto date = Date::fromISO8601(text);
    if (!date) throw std::invalid_argument("bad test date");
    return *date;
}

// For zones known to exist: the optional is dereferenced unchecked.
Calendar in(std::string_view zone) { return Calendar(*TimeZone::named(zone)); }

TEST(Calendar, DaysInShanghai) {
    const Calendar shanghai = in("Asia/Shanghai");
    const Date lateSaturdayUTC = utc("2025-03-01T16:30:00Z");  // Sunday 00:30 in Shanghai
    // Midnight of March 2 in Shanghai is 16:00 of March 1 in UTC, eight hours earlier.
    EXPECT_EQ(shanghai.startOfDay(lateSaturdayUTC), utc("2025-03-01T16:00:00Z"));
    EXPECT_EQ(shanghai.dayKey(lateSaturdayUTC), "2025-03-02");
    // Weekdays count from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(shanghai.weekday(lateSaturdayUTC), 1);
    EXPECT_EQ(shanghai.timeZone().secondsFromGMT(lateSaturdayUTC), 8 * 3600);

    // The same moment is still Saturday in UTC.
    const Calendar gmt(TimeZone::utc());
    EXPECT_EQ(gmt.dayKey(lateSaturdayUTC), "2025-03-01");
    EXPECT_EQ(gmt.weekday(lateSaturdayUTC), 7);
    // One second before Shanghai's midnight: another day there, but the same Saturday in UTC.
    EXPECT_FALSE(shanghai.isSameDay(lateSaturdayUTC, utc("2025-03-01T15:59:59Z")));
    EXPECT_TRUE(gmt.isSameDay(lateSaturdayUTC, utc("2025-03-01T15:59:59Z")));

    EXPECT_EQ(shanghai.components(lateSaturdayUTC), (DateComponents{2025, 3, 2, 0, 30, 0}));
    // A day ends at the next day's start, not at its last second.
    EXPECT_EQ(shanghai.dayInterval(lateSaturdayUTC), (DateInterval{utc("2025-03-01T16:00:00Z"), utc("2025-03-02T16:00:00Z")}));
}

TEST(Calendar, BerlinSpringForwardDay) {
    const Calendar berlin = in("Europe/Berlin");
    const Date noon = utc("2025-03-30T10:00:00Z");  // 12:00 CEST
    EXPECT_EQ(berlin.startOfDay(noon), utc("2025-03-29T23:00:00Z"));
    DateInterval day = berlin.dayInterval(noon);
    // The day starts at UTC+1 and ends at UTC+2, so its end is 22:00Z and it lasts 23 hours.
    // Adding 24 hours to the start would miss the next midnight.
    EXPECT_EQ(day.end, utc("2025-03-30T22:00:00Z"));
    EXPECT_EQ(day.end.timeIntervalSinceReferenceDate - day.start.timeIntervalSinceReferenceDate, 23 * 3600);
    EXPECT_EQ(berlin.weekday(noon), 1);
    // The offset changes exactly at 01:00Z; the second before still has the old one.
    EXPECT_EQ(berlin.timeZone().secondsFromGMT(utc("2025-03-30T00:59:59Z")), 3600);
    EXPECT_EQ(berlin.timeZone().secondsFromGMT(utc("2025-03-30T01:00:00Z")), 7200);

    // 02:30 does not exist that night.
    EXPECT_EQ(berlin.date({2025, 3, 30, 2, 30, 0}), utc("2025-03-30T01:30:00Z"));  // moved on by the gap: 03:30
    EXPECT_EQ(berlin.dateBySetting(noon, 2, 30), utc("2025-03-30T01:00:00Z"));      // the first moment after it: 03:00
    EXPECT_EQ(berlin.dateBySetting(noon, 9, 15), utc("2025-03-30T07:15:00Z"));
    // The two noons are only 23 hours apart: adding a day keeps the wall time, not the elapsed
    // time.
    EXPECT_EQ(berlin.addingDays(utc("2025-03-29T11:00:00Z"), 1), noon);               // 12:00 stays 12:00
    EXPECT_EQ(berlin.format(noon, "yyyy-MM-dd HH:mm"), "2025-03-30 12:00");
}

TEST(Calendar, BerlinFallBackDay) {
    const Calendar berlin = in("Europe/Berlin");
    const Date noon = utc("2025-10-26T11:00:00Z");  // 12:00 CET
    // Midnight still has the summer offset of two hours, while noon has one; that gives the day
    // its 25 hours.
    EXPECT_EQ(berlin.startOfDay(noon), utc("2025-10-25T22:00:00Z"));
    DateInterval day = berlin.dayInterval(noon);
    EXPECT_EQ(day.end.timeIntervalSinceReferenceDate - day.start.timeIntervalSinceReferenceDate, 25 * 3600);
    EXPECT_EQ(berlin.weekday(noon), 1);

    // 02:30 happens twice; a wall time means the first of them.
    EXPECT_EQ(berlin.date({2025, 10, 26, 2, 30, 0}), utc("2025-10-26T00:30:00Z"));
    EXPECT_EQ(berlin.dateBySetting(noon, 2, 30), utc("2025-10-26T00:30:00Z"));
    // The second 02:30 reads like the first, so turning these components back into a date would
    // give 00:30Z, an hour earlier.
    EXPECT_EQ(berlin.components(utc("2025-10-26T01:30:00Z")), (DateComponents{2025, 10, 26, 2, 30, 0}));
    // Noon the day before is in summer time, so this goes back 25 hours.
    EXPECT_EQ(berlin.addingDays(noon, -1), utc("2025-10-25T10:00:00Z"));
}

TEST(Calendar, HalfHourZone) {
    const Calendar kolkata = in("Asia/Kolkata");
    const Date midnightUTC = utc("2025-06-01T00:00:00Z");  // 05:30 in Kolkata
    // 5.5 hours of 3600 seconds; an offset kept in whole hours would fail here.
    EXPECT_EQ(kolkata.timeZone().secondsFromGMT(midnightUTC), 19800);
    EXPECT_EQ(kolkata.startOfDay(midnightUTC), utc("2025-05-31T18:30:00Z"));
    EXPECT_EQ(kolkata.components(midnightUTC).minute, 30);
    EXPECT_EQ(kolkata.format(midnightUTC, "yyyy-MM-dd'T'HH:mm:ssXXX"), "2025-06-01T05:30:00+05:30");
}

TEST(Calendar, RefusesUnknownZones) {
    // Unknown names give nullopt, with no silent fallback to UTC or the machine's zone.
    EXPECT_EQ(TimeZone::named("Mars/Olympus_Mons"), std::nullopt);
    EXPECT_EQ(TimeZone::named(""), std::nullopt);
    EXPECT_EQ(TimeZone::named("Etc/Unknown"), std::nullopt);
    ASSERT_TRUE(TimeZone::named("Asia/Shanghai"));
    EXPECT_EQ(TimeZone::named("Asia/Shanghai")->identifier(), "Asia/Shanghai");
    EXPECT_EQ(TimeZone::utc().identifier(), "UTC");

    auto east = TimeZone::fixed(8 * 3600);
    ASSERT_TRUE(east);
    EXPECT_EQ(east->identifier(), "GMT+0800");
    EXPECT_EQ(east->secondsFromGMT(utc("2025-07-01T00:00:00Z")), 28800);
    // 12600 seconds are three and a half hours, written as hours and minutes without a colon.
    EXPECT_EQ(TimeZone::fixed(-12600)->identifier(), "GMT-0330");
    EXPECT_EQ(TimeZone::fixed(0)->identifier(), "GMT");
    // 19 hours is outside the range a fixed zone accepts.
    EXPECT_EQ(TimeZone::fixed(19 * 3600), std::nullopt);
}

TEST(Calendar, BuildsDatesFromComponentsAsThePlatformDoes) {
    const Calendar gmt(TimeZone::utc());
    // February 2025 has 28 days, so day 30 runs two days into March.
    EXPECT_EQ(gmt.date({2025, 2, 30, 0, 0, 0}), utc("2025-03-02T00:00:00Z"));  // carried into March
    EXPECT_EQ(gmt.date({2025, 13, 1, 0, 0, 0}), utc("2026-01-01T00:00:00Z"));
    EXPECT_EQ(gmt.date({2024, 2, 29, 23, 59, 59}), utc("2024-02-29T23:59:59Z"));
    // Adding months stops at the last day of a shorter month instead of carrying over as date()
    // does above.
    EXPECT_EQ(gmt.addingMonths(utc("2025-01-31T08:00:00Z"), 1), utc("2025-02-28T08:00:00Z"));
    EXPECT_EQ(gmt.addingDays(utc("2025-12-31T08:00:00Z"), 1), utc("2026-01-01T08:00:00Z"));
    // Hour 24 is refused here, not carried into the next day.
    EXPECT_EQ(gmt.dateBySetting(utc("2025-03-01T08:00:00Z"), 24, 0), std::nullopt);

    auto year7 = gmt.date({7, 1, 2, 0, 0, 0});
    ASSERT_TRUE(year7);
    // The year is padded to four digits, so day keys of the years 0001 to 9999 sort as text in
    // date order.
    EXPECT_EQ(gmt.dayKey(*year7), "0007-01-02");

    // A fraction of a second is dropped from components, kept by day starts.
    const Date fraction = utc("2025-03-01T08:00:05Z").adding(0.75);
    EXPECT_EQ(gmt.components(fraction).second, 5);
    EXPECT_EQ(gmt.startOfDay(fraction), utc("2025-03-01T00:00:00Z"));

    // A moment that is not a number has no day, so this throws rather than returning a made-up
    // date.
    EXPECT_THROW(gmt.startOfDay(Date{std::numeric_limits<double>::quiet_NaN()}), std::domain_error);
    EXPECT_THROW(Calendar(TimeZone::utc(), 8), std::invalid_argument);
}

TEST(Calendar, ReadsFixedPatternsStrictly) {
    const Calendar shanghai = in("Asia/Shanghai");
    EXPECT_EQ(shanghai.parse("2025-03-01 09:30", "yyyy-MM-dd HH:mm"), utc("2025-03-01T01:30:00Z"));
    EXPECT_EQ(shanghai.parse("2025-13-01 09:30", "yyyy-MM-dd HH:mm"), std::nullopt);
    // date() would carry February 30 into March; parse refuses it, since the text names no real
    // day.
    EXPECT_EQ(shanghai.parse("2025-02-30 09:30", "yyyy-MM-dd HH:mm"), std::nullopt);
    // The pattern has to use up the whole text.
    EXPECT_EQ(shanghai.parse("2025-03-01 09:30 later", "yyyy-MM-dd HH:mm"), std::nullopt);
    EXPECT_EQ(shanghai.format(utc("2025-03-01T01:30:00Z"), "yyyy-MM-dd'T'HH:mm:ssXXX"), "2025-03-01T09:30:00+08:00");
    EXPECT_EQ(shanghai.format(utc("2025-03-01T01:30:00Z"), "yyyyMMdd-HHmmss"), "20250301-093000");

    const Calendar east(*TimeZone::fixed(8 * 3600));
    // The afternoon hour 3:04 PM is 15:04, and eight hours less is 07:04Z.
    EXPECT_EQ(east.parse("Monday, Jun 2, 2025, 3:04 PM", "EEEE, MMM d, yyyy, h:mm a"), utc("2025-06-02T07:04:00Z"));

    // A wall time the zone skips does not read as the time written.
    const Calendar berlin = in("Europe/Berlin");
    auto skipped = berlin.parse("2025-03-30 02:30", "yyyy-MM-dd HH:mm");
    // Both nullopt and a moved time are accepted; what must not happen is a result that formats
    // back to the skipped time.
    EXPECT_TRUE(!skipped || berlin.format(*skipped, "yyyy-MM-dd HH:mm") != "2025-03-30 02:30");
}

TEST(Calendar, CurrentCalendarCanBeReplacedForAScope) {
    const Calendar before = Calendar::current();
    {
        // An override lasts as long as its object. They nest, and the end of the inner block
        // brings the outer one back.
        Calendar::Override shanghai(in("Asia/Shanghai"));
        EXPECT_EQ(Calendar::current().timeZone().identifier(), "Asia/Shanghai");
        // TimeZone::current follows the installed calendar too, so the two cannot disagree.
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Shanghai");
        {
            Calendar::Override berlin(in("Europe/Berlin"));
            EXPECT_EQ(TimeZone::current().identifier(), "Europe/Berlin");
        }
        EXPECT_EQ(Calendar::current(), in("Asia/Shanghai"));
    }
    EXPECT_EQ(Calendar::current(), before);
}

TEST(Calendar, CurrentCalendarFollowsTheMachinesZone) {
    const Date moment = utc("2025-03-07T20:00:00Z");  // Saturday 04:00 in Shanghai, Friday 12:00 in Los Angeles
    testing::ScopedEnvironment shanghai{{"TZ", "Asia/Shanghai"}};
    EXPECT_EQ(Calendar::current().timeZone().identifier(), "Asia/Shanghai");
    // 20:00Z plus eight hours is 04:00 of the next day.
    EXPECT_EQ(Calendar::current().dayKey(moment), "2025-03-08");
    {
        // The machine travels while the program runs.
        testing::ScopedEnvironment losAngeles{{"TZ", "America/Los_Angeles"}};
        // Asked again after TZ has changed: the zone must not be remembered from the first call.
        const Calendar now = Calendar::current();
        EXPECT_EQ(now.timeZone().identifier(), "America/Los_Angeles");
        EXPECT_EQ(now.dayKey(moment), "2025-03-07");
        EXPECT_EQ(now.components(moment).hour, 12);
        // Daylight saving has not begun there on March 7, so the offset is still eight hours.
        EXPECT_EQ(TimeZone::current().secondsFromGMT(moment), -8 * 3600);
        {
            // A calendar a test installs still wins over the machine's.
            Calendar::Override berlin(in("Europe/Berlin"));
            EXPECT_EQ(Calendar::current().timeZone().identifier(), "Europe/Berlin");
        }
        EXPECT_EQ(Calendar::current().timeZone().identifier(), "America/Los_Angeles");
    }
    EXPECT_EQ(Calendar::current().timeZone().identifier(), "Asia/Shanghai");
}

// A machine's root folder with zone files (stand-ins: only their bytes count), its
// /etc/timezone and an /etc/localtime.
class MachineRoot {
public:
    // Three names share the Shanghai bytes, so that matching by content meets several candidates.
    // /etc/timezone starts as Etc/UTC, which differs from every /etc/localtime the tests install.
    // That folder must exist before link() can put a file in it, and this write creates it.
    MachineRoot() : folder_("brivel-zones-") {
        zone("Etc/UTC", "TZif2 utc\nUTC0\n");
        zone("Asia/Shanghai", "TZif2 shanghai\nCST-8\n");
        zone("Asia/Chongqing", "TZif2 shanghai\nCST-8\n");  // an alias: the same bytes
        zone("PRC", "TZif2 shanghai\nCST-8\n");
        zone("Europe/Berlin", "TZif2 berlin\nCET-1CEST,M3.5.0,M10.5.0/3\n");
        zone("posix/Asia/Kolkata", "TZif2 kolkata\nIST-5:30\n");
        write("etc/timezone", "Etc/UTC\n");
    }

    const std::filesystem::path& path() const { return folder_.path(); }

    void write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path file = path() / name;
        std::filesystem::create_directories(file.parent_path());
        // Removed first because the file may be a link: after link(), writing to etc/localtime
        // would go through it and overwrite the zone file it points to.
        std::filesystem::remove(file);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void zone(const std::string& name, const std::string& bytes) { write("usr/share/zoneinfo/" + name, bytes); }
    void link(const std::string& zone) {
        // A link cannot be created over an existing file. Removing an absent one is no error, so
        // the first call works as well.
        std::filesystem::remove(path() / "etc/localtime");
        std::filesystem::create_symlink(path() / "usr/share/zoneinfo" / zone, path() / "etc/localtime");
    }

private:
    TemporaryFolder folder_;
};

// Gives "none" for an absent zone, so that each case compares plain text.
std::string zoneOf(const MachineRoot& root) {
    const std::optional<TimeZone> zone = TimeZone::localtime(root.path());
    return zone ? zone->identifier() : "none";
}

TEST(TimeZoneLocaltime, WhatTheFileHoldsDecides) {
    MachineRoot root;
    // The zone that /etc/timezone names is not used on its own.
    EXPECT_EQ(zoneOf(root), "none");  // no /etc/localtime
    // A link names its zone.
    root.link("Europe/Berlin");
    EXPECT_EQ(zoneOf(root), "Europe/Berlin");
    // A copy of a zone file is that zone, whatever a stale /etc/timezone says.
    root.write("etc/localtime", "TZif2 shanghai\nCST-8\n");
    // Asia/Chongqing and PRC hold the same bytes, yet Asia/Shanghai has to be the answer. Etc/UTC
    // in /etc/timezone has other bytes and is passed over.
    EXPECT_EQ(zoneOf(root), "Asia/Shanghai");
    root.write("etc/localtime", "TZif2 berlin\nCET-1CEST,M3.5.0,M10.5.0/3\n");
    EXPECT_EQ(zoneOf(root), "Europe/Berlin");
    // /etc/timezone is believed when it names a file with the same bytes.
    root.write("etc/timezone", "PRC\n");
    root.write("etc/localtime", "TZif2 shanghai\nCST-8\n");
    // The same bytes as before now give PRC, because /etc/timezone picks among the names that
    // match.
    EXPECT_EQ(zoneOf(root), "PRC");
    // A file that no zone file matches: the offset of its closing rule, when it has no daylight
    // saving; else nothing.
    root.write("etc/localtime", "TZif2 elsewhere\n<+0530>-5:30\n");
    // The sign in such a rule is the reverse of the usual one: -5:30 means east of Greenwich,
    // hence GMT+0530, and EST5 below is five hours west.
    EXPECT_EQ(zoneOf(root), "GMT+0530");
    root.write("etc/localtime", "TZif2 elsewhere\nEST5\n");
    EXPECT_EQ(zoneOf(root), "GMT-0500");
    root.write("etc/localtime", "TZif2 elsewhere\nCET-1CEST,M3.5.0,M10.5.0/3\n");
    // A rule with daylight saving has two offsets, so no single fixed zone could stand for it.
    EXPECT_EQ(zoneOf(root), "none");
    root.write("etc/localtime", "not a zone file");
    EXPECT_EQ(zoneOf(root), "none");
}

TEST(TimeZoneLocaltime, TheMachineZoneIsTheFilesUnlessTZNamesOne) {
    // The tests run with TZ set, which wins over the files as before.
    testing::ScopedEnvironment tokyo{{"TZ", "Asia/Tokyo"}};
    // host() is asked directly, without a calendar in between, and has to give the zone in TZ; the
    // current calendar then agrees.
    EXPECT_EQ(TimeZone::host().identifier(), "Asia/Tokyo");
    EXPECT_EQ(Calendar::current().timeZone().identifier(), "Asia/Tokyo");
}

}  // namespace
}  // namespace brivel
