/*
 * Pins the rules of a routine: what validate() refuses, how the time and weekdays read, and above
 * all when due() lets it start. A start records day, began and offset, and due() weighs these
 * against the moment and the calendar it is given, so that clock changes and moves between zones
 * cause neither a second run nor a lost one. settle() marks a day as done without a start, and
 * again() schedules retries. Moments are written in UTC and read through a named zone.
 */
#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "Support/Environment.hpp"

namespace brivel {
namespace {

// Expects a well-formed ISO 8601 text with its zone, because the parsed result is dereferenced at
// once.
Date utc(std::string_view text) { return *Date::fromISO8601(text); }
Calendar in(std::string_view zone) { return Calendar(*TimeZone::named(zone)); }

// Turns the outcome of validate() into a string, so one comparison covers both ways: the sentence
// of the ClientError, or an empty string when the routine passes.
std::string refusal(const Routine& routine) {
    try {
        routine.validate();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

// Fills just the fields that validate() demands. The time keeps its default of 510 minutes, 08:30,
// and the weekdays stay empty, which means every day; many moments below rely on that 08:30.
Routine valid() {
    Routine routine;
    routine.title = "行业早报";
    routine.task = "整理昨天的行业新闻";
    routine.member = "analyst";
    routine.folder = "/Users/a/报告";
    return routine;
}

// What a start records of the schedule: the day, the moment and the zone's whole hours.
void start(Routine& routine, Date now, const Calendar& calendar) {
    routine.day = Routine::dayKey(now, calendar);
    routine.began = now;
    // Integer division drops a part hour: Shanghai gives 28800 / 3600 = 8, Kolkata 19800 / 3600 =
    // 5.
    routine.offset = calendar.timeZone().secondsFromGMT(now) / 3600;
}

TEST(Routine, StartsWithItsDefaults) {
    const Routine routine;
    EXPECT_EQ(routine.time(), "08:30");
    EXPECT_EQ(routine.rhythm(), "每天");
    EXPECT_EQ(refusal(routine), "请给每日任务起个名字，不超过 40 字。");
    EXPECT_EQ(refusal(valid()), "");
}

TEST(Routine, RefusesEachBrokenRuleWithItsSentence) {
    struct Case {
        std::function<void(Routine&)> change;
        std::string message;
    };
    const std::string title = "请给每日任务起个名字，不超过 40 字。";
    const std::string task = "请写清每天要做什么，不超过 6000 字。";
    const Case cases[] = {
        {[](Routine& r) { r.title = std::string(40, 'a'); }, ""},
        {[](Routine& r) { r.title = std::string(41, 'a'); }, title},
        {[](Routine& r) { r.title = " " + std::string(39, 'a') + " "; }, title},  // counted untrimmed
        {[](Routine& r) { r.title = " \n "; }, title},
        {[](Routine& r) {
             // One such thumb is two code points and eight bytes, so this title has 80 code points
             // and 320 bytes yet passes. The limit of 40 therefore counts characters as a reader
             // sees them.
             r.title.clear();
             for (int i = 0; i < 40; ++i) r.title += "👍🏽";
         },
         ""},
        {[](Routine& r) { r.task = std::string(6000, 'x'); }, ""},
        {[](Routine& r) { r.task = std::string(6001, 'x'); }, task},
        {[](Routine& r) { r.task = "\n"; }, task},
        {[](Routine& r) { r.member.reset(); }, "请选择由谁来做。"},
        {[](Routine& r) { r.at = -1; }, "时间不对，请重新选择。"},
        {[](Routine& r) { r.at = 1440; }, "时间不对，请重新选择。"},
        {[](Routine& r) { r.at = 0; }, ""},
        {[](Routine& r) { r.at = 1439; }, ""},
        {[](Routine& r) { r.days = {0}; }, "请重新选择星期。"},
        {[](Routine& r) { r.days = {2, 8}; }, "请重新选择星期。"},
        {[](Routine& r) { r.folder = "/"; }, "请选择存放结果的文件夹。"},
        {[](Routine& r) { r.folder = "Documents/x"; }, "请选择存放结果的文件夹。"},
        {[](Routine& r) { r.folder = ""; }, "请选择存放结果的文件夹。"},
        // The first failing rule wins.
        {[](Routine& r) { r.member.reset(); r.folder = "/"; }, "请选择由谁来做。"},
    };
    // Each case changes a fresh valid routine, so a refusal stems from that change alone and no
    // case leaks into the next.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Routine routine = valid();
        cases[i].change(routine);
        EXPECT_EQ(refusal(routine), cases[i].message) << "case " << i;
    }
}

TEST(Routine, SaysItsTimeAndRhythm) {
    struct Case {
        std::vector<std::int64_t> days;
        std::string rhythm;
    };
    // Days run from 1 for Sunday to 7 for Saturday. Seven entries read as 每天, and 工作日 needs
    // exactly 2 to 6 in that order. Other lists keep their stored order, except that Sunday moves
    // to the end: {1, 7} reads 六、日.
    const Case cases[] = {
        {{}, "每天"},
        {{1, 2, 3, 4, 5, 6, 7}, "每天"},
        {{2, 2, 2, 2, 2, 2, 2}, "每天"},
        {{2, 3, 4, 5, 6}, "工作日"},
        {{3, 2, 4, 5, 6}, "每周二、一、三、四、五"},
        {{6, 5, 4, 3, 2}, "每周五、四、三、二、一"},
        {{2, 4, 6}, "每周一、三、五"},
        {{1, 7}, "每周六、日"},
        {{1}, "每周日"},
    };
    for (const Case& c : cases) {
        Routine routine;
        routine.days = c.days;
        EXPECT_EQ(routine.rhythm(), c.rhythm);
    }
    // The time is kept as minutes since midnight, so 1439 = 23 * 60 + 59 is the last one of the
    // day.
    Routine routine;
    routine.at = 0;
    EXPECT_EQ(routine.time(), "00:00");
    routine.at = 1439;
    EXPECT_EQ(routine.time(), "23:59");
}

TEST(Routine, DayKeysFollowTheCalendarsZone) {
    // This moment is 04:00 on 03-07 in Shanghai but 21:00 on 03-06 in Berlin, so the key depends
    // on the calendar passed in.
    const Date moment = utc("2025-03-06T20:00:00Z");
    EXPECT_EQ(Routine::dayKey(moment, in("Asia/Shanghai")), "2025-03-07");
    EXPECT_EQ(Routine::dayKey(moment, in("Europe/Berlin")), "2025-03-06");
    const Calendar gmt(TimeZone::utc());
    // The year is padded to four digits, which keeps the keys at one width.
    EXPECT_EQ(Routine::dayKey(*gmt.date({7, 1, 2, 12, 0, 0}), gmt), "0007-01-02");
}

TEST(Routine, IsDueInShanghaiOnItsDaysFromItsMinute) {
    const Calendar shanghai = in("Asia/Shanghai");
    const Date friday0829 = utc("2025-03-07T00:29:00Z");
    const Date friday0830 = utc("2025-03-07T00:30:00Z");
    const Date saturday0900 = utc("2025-03-08T01:00:00Z");
    struct Case {
        const char* what;
        std::function<void(Routine&)> set;
        Date now;
        bool due;
    };
    // Shanghai is eight hours ahead, so 00:30Z is 08:30 there. A retry replaces the ordinary
    // schedule: once its time has come, neither the weekday, the minute nor a day already marked
    // holds it back, and until then it blocks a start that 08:30 would have allowed. A pause and a
    // run in flight block the start.
    const Case cases[] = {
        {"before its minute", [](Routine&) {}, friday0829, false},
        {"at its minute", [](Routine&) {}, friday0830, true},
        {"after yesterday's run", [](Routine& r) { r.day = "2025-03-06"; }, friday0830, true},
        {"after today's run", [](Routine& r) { r.day = "2025-03-07"; }, utc("2025-03-07T15:59:00Z"), false},
        {"on a workday", [](Routine& r) { r.days = {2, 3, 4, 5, 6}; }, friday0830, true},
        {"on a weekend", [](Routine& r) { r.days = {2, 3, 4, 5, 6}; }, saturday0900, false},
        {"paused", [](Routine& r) { r.paused = true; }, friday0830, false},
        {"with a run in flight", [](Routine& r) { r.run = UUID(); }, friday0830, false},
        {"paused with a retry due", [](Routine& r) { r.paused = true; r.retry = utc("2025-03-07T00:00:00Z"); }, friday0830, false},
        {"with a retry due on another weekday before its minute",
         [](Routine& r) { r.days = {2}; r.day = "2025-03-07"; r.retry = utc("2025-03-06T23:00:00Z"); }, utc("2025-03-06T23:00:00Z"), true},
        {"with a retry not yet due", [](Routine& r) { r.retry = utc("2025-03-07T02:00:00Z"); }, utc("2025-03-07T01:59:00Z"), false},
    };
    for (const Case& c : cases) {
        Routine routine = valid();
        c.set(routine);
        EXPECT_EQ(routine.due(c.now, shanghai), c.due) << c.what;
    }
}

TEST(Routine, RestsTenHoursAfterTheDeviceChangedZone) {
    // Begun at 09:00 in Shanghai, now in a zone one hour east of UTC.
    const Calendar shanghai = in("Asia/Shanghai");
    const Calendar away(*TimeZone::fixed(3600));
    Routine routine = valid();
    const Date began = utc("2025-03-07T01:00:00Z");
    start(routine, began, shanghai);
    ASSERT_EQ(routine.offset, 8);
    routine.day = Routine::dayKey(began.adding(10 * 3600), away);  // the new zone's key of that day

    // At 10:00Z it is 11:00 in the new zone, past 08:30, so the minute does not hold it back. An
    // hour later the stored day still equals today's key, yet the routine is due: after a change
    // of zone the ten hours since the start decide, not the key.
    EXPECT_FALSE(routine.due(began.adding(9 * 3600), away));
    EXPECT_TRUE(routine.due(began.adding(10 * 3600), away));
}

TEST(Routine, RestsTenHoursAfterTheMachineChangedZoneWhileRunning) {
    // Started at 09:00 in Shanghai by this very process; the machine then moves to Los Angeles.
    testing::ScopedEnvironment shanghai{{"TZ", "Asia/Shanghai"}};
    Routine routine = valid();
    // Minute 0 has passed at any time of day, so the results below cannot come from the time of
    // day.
    routine.at = 0;
    const Date began = utc("2025-03-07T01:00:00Z");
    start(routine, began, Calendar::current());
    // Calendar::current() has to follow TZ when it changes inside the process. The recorded day is
    // 2025-03-07, while the start now falls at 17:00 on 03-06, so comparing keys alone would let
    // the routine run again at once.
    testing::ScopedEnvironment losAngeles{{"TZ", "America/Los_Angeles"}};
    EXPECT_EQ(Routine::dayKey(began, Calendar::current()), "2025-03-06");
    EXPECT_FALSE(routine.due(began.adding(9 * 3600), Calendar::current()));
    EXPECT_TRUE(routine.due(began.adding(10 * 3600), Calendar::current()));
}

TEST(Routine, RunsOnceOnTheBerlinSpringChangeDay) {
    // 2025-03-30: 02:00 CET becomes 03:00 CEST.
    const Calendar berlin = in("Europe/Berlin");
    Routine routine = valid();
    routine.at = 30;
    const Date start0030 = utc("2025-03-29T23:30:00Z");  // 00:30 CET
    ASSERT_TRUE(routine.due(start0030, berlin));
    start(routine, start0030, berlin);
    ASSERT_EQ(routine.offset, 1);

    // The offset was recorded as 1 and is 2 from 01:00Z on. The middle moment lies exactly ten
    // hours after the start: if the clock change were taken for a move to another zone, the
    // routine would run a second time here.
    for (const char* later : {"2025-03-30T01:00:00Z", "2025-03-30T09:30:00Z" /* 11:30 CEST */, "2025-03-30T21:59:00Z"}) {
        EXPECT_FALSE(routine.due(utc(later), berlin)) << later;
    }
    EXPECT_FALSE(routine.due(utc("2025-03-30T22:29:00Z"), berlin));  // 00:29 CEST the next day
    // Only 23 hours have passed since the start, so a plain wait of 24 hours would come too late.
    EXPECT_TRUE(routine.due(utc("2025-03-30T22:30:00Z"), berlin));   // 00:30 CEST the next day
}

TEST(Routine, RunsOnceOnTheBerlinAutumnChangeDay) {
    // 2025-10-26: 03:00 CEST becomes 02:00 CET, so 02:30 comes twice.
    const Calendar berlin = in("Europe/Berlin");
    Routine routine = valid();
    // 150 minutes is 02:30, the time that this night has twice.
    routine.at = 150;
    const Date first0230 = utc("2025-10-26T00:30:00Z");  // 02:30 CEST
    ASSERT_TRUE(routine.due(first0230, berlin));
    start(routine, first0230, berlin);
    ASSERT_EQ(routine.offset, 2);

    // The first moment is the second 02:30, an hour after the start, and the next lies ten hours
    // after it, where a change of offset from 2 to 1 mistaken for a move would start the routine
    // again. The last is 23:59 of the same day.
    for (const char* later : {"2025-10-26T01:30:00Z" /* 02:30 CET */, "2025-10-26T10:30:00Z", "2025-10-26T22:59:00Z"}) {
        EXPECT_FALSE(routine.due(utc(later), berlin)) << later;
    }
    EXPECT_TRUE(routine.due(utc("2025-10-27T01:30:00Z"), berlin));  // 02:30 CET the next day
}

TEST(Routine, RunsOnceADayInKolkataDespiteTheHalfHourOffset) {
    const Calendar kolkata = in("Asia/Kolkata");
    Routine routine = valid();
    const Date start0830 = utc("2025-03-07T03:00:00Z");  // 08:30 IST
    ASSERT_FALSE(routine.due(start0830.adding(-60), kolkata));
    ASSERT_TRUE(routine.due(start0830, kolkata));
    start(routine, start0830, kolkata);
    EXPECT_EQ(routine.offset, 5);  // +05:30 in whole hours, truncated

    // Twelve hours is beyond the ten-hour rest. Were the recorded 5 compared with the true 5.5,
    // the routine would look as if it had moved zone and would be due here, so both sides must be
    // cut to whole hours.
    EXPECT_FALSE(routine.due(start0830.adding(12 * 3600), kolkata));
    EXPECT_FALSE(routine.due(utc("2025-03-08T02:59:00Z"), kolkata));
    EXPECT_TRUE(routine.due(utc("2025-03-08T03:00:00Z"), kolkata));
}

TEST(Routine, SettlesTodayOnlyOnceItWouldBeDue) {
    const Calendar shanghai = in("Asia/Shanghai");
    Routine routine = valid();
    routine.day = "2025-03-06";
    // At 08:29 the day's run is still to come, so settling leaves the old key and the routine can
    // start a minute later. At 08:30 the same call marks the day as done.
    routine.settle(utc("2025-03-07T00:29:00Z"), shanghai);
    EXPECT_EQ(routine.day, "2025-03-06");
    routine.settle(utc("2025-03-07T00:30:00Z"), shanghai);
    EXPECT_EQ(routine.day, "2025-03-07");
    EXPECT_FALSE(routine.due(utc("2025-03-07T10:00:00Z"), shanghai));

    // A retry whose time has come marks the day too, whatever the minute.
    Routine retrying = valid();
    // The retry fell due at 08:00 and the call comes at 08:05, still before 08:30, so it is the
    // retry that makes this day count.
    retrying.retry = utc("2025-03-07T00:00:00Z");
    retrying.settle(utc("2025-03-07T00:05:00Z"), shanghai);
    EXPECT_EQ(retrying.day, "2025-03-07");
}

TEST(Routine, StaysSettledAfterTheZoneChanges) {
    // Begun in Shanghai, then marked done after the move; the rest since that start must not
    // bring it back the same day.
    const Calendar shanghai = in("Asia/Shanghai");
    const Calendar away(*TimeZone::fixed(3600));
    Routine routine = valid();
    const Date began = utc("2025-03-06T01:00:00Z");
    start(routine, began, shanghai);
    const Date settled = utc("2025-03-07T08:00:00Z");  // 09:00 on 03-07 away
    ASSERT_TRUE(routine.due(settled, away));
    // The start lies 31 hours back and was recorded at offset 8, so the ten-hour rest is long
    // over. The settled day must still hold until its end, 22:59Z being 23:59 in the new zone.
    routine.settle(settled, away);
    EXPECT_EQ(routine.day, "2025-03-07");
    EXPECT_FALSE(routine.due(settled, away));
    EXPECT_FALSE(routine.due(utc("2025-03-07T22:59:00Z"), away));
    EXPECT_TRUE(routine.due(utc("2025-03-08T07:30:00Z"), away));  // 08:30 the next day

    // The same holds in Berlin across the spring change.
    const Calendar berlin = in("Europe/Berlin");
    Routine berliner = valid();
    berliner.at = 30;
    start(berliner, utc("2025-03-28T23:30:00Z"), berlin);  // 00:30 CET the day before
    // The recorded offset is 1, but by 09:30Z Berlin is at 2 and the start is 34 hours old.
    // Neither may undo the day that was just settled.
    berliner.settle(utc("2025-03-29T23:40:00Z"), berlin);   // 00:40 CET on the change day
    EXPECT_EQ(berliner.day, "2025-03-30");
    EXPECT_FALSE(berliner.due(utc("2025-03-30T09:30:00Z"), berlin));
}

TEST(Routine, RetriesTwiceThenGivesUp) {
    const Date now = utc("2025-03-07T00:40:00Z");
    Routine routine = valid();
    // The waits are ten and then thirty minutes, each counted from the moment passed in and not
    // from the previous retry. The third call clears both fields, so no retry is left to override
    // the ordinary schedule in due().
    routine.again(now);
    EXPECT_EQ(routine.tries, 1);
    EXPECT_EQ(routine.retry, now.adding(600));
    routine.again(now);
    EXPECT_EQ(routine.tries, 2);
    EXPECT_EQ(routine.retry, now.adding(1800));
    routine.again(now);
    EXPECT_FALSE(routine.tries);
    EXPECT_FALSE(routine.retry);
}

TEST(Routine, JsonLeavesOutAbsentRunState) {
    Routine routine = valid();
    // The id is fixed because the whole text is compared, key order and escaped slashes included.
    // The run state (day, began, offset, run, tries, retry) is unset here and must not appear, not
    // even as null.
    routine.id = *UUID::parse("0A1B2C3D-0000-4000-8000-0000000000A1");
    routine.days = {2, 4};
    const std::string pinned =
        R"({"id":"0A1B2C3D-0000-4000-8000-0000000000A1","title":"行业早报","task":"整理昨天的行业新闻",)"
        R"("member":"analyst","at":510,"days":[2,4],"web":false,"folder":"\/Users\/a\/报告","paused":false})";
    EXPECT_EQ(encodeJson(routine), pinned);
    EXPECT_EQ(decodeJson<Routine>(pinned), routine);

    // Now each optional field holds a value, so the round trip covers the part that the pinned
    // text leaves out.
    start(routine, utc("2025-03-07T00:30:00Z"), in("Asia/Kolkata"));
    routine.run = UUID();
    routine.tries = 1;
    routine.retry = utc("2025-03-07T00:40:00Z");
    EXPECT_EQ(decodeJson<Routine>(encodeJson(routine)), routine);

    std::string withoutPaused = pinned;
    // The 15 characters are the comma, the quoted key, the colon and false. What remains is
    // well-formed JSON, so the error comes from the absent key and shows that paused has no
    // default when decoding.
    withoutPaused.replace(withoutPaused.find(R"(,"paused":false)"), 15, "");
    EXPECT_THROW(decodeJson<Routine>(withoutPaused), DecodingError);
}

}  // namespace
}  // namespace brivel
