// The local reading of secretary messages and its date words, under a fixed calendar and now.
#include <gtest/gtest.h>

#include "BrivelCore/Secretary/SecretaryRequest.hpp"

namespace brivel {
namespace {

// Checks how a Chinese message is read locally into an appointment, a day's agenda, a question
// back to the user, or nothing, which leaves it to others. The first test resolves single date
// words; the rest pass whole messages through SecretaryRequest::read and inspect which alternative
// its value holds. Calendar and now are passed in each time, so results do not depend on the
// clock. An appointment is checked as a day plus a minute of that day, which keeps midnight and
// clock changes exact.
const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));

// A moment of the Shanghai calendar.
Date at(int year, int month, int day, int hour = 0, int minute = 0) {
    return *shanghai.date(DateComponents{year, month, day, hour, minute, 0});
}

const Date wednesday = at(2025, 3, 12);  // the start of Wednesday 12 March 2025
// The last day of a week that begins on Monday, used to show where 本周 and 下周 divide.
const Date sunday = at(2025, 3, 16);

TEST(SecretaryRequestResolve, NamesTheDay) {
    struct Case {
        std::string text;
        Date today;
        std::optional<Date> day;
    };
    // Days are added through the calendar, and a negative number goes back. The optional matches
    // the type of the expected day.
    const auto plus = [](Date today, int days) { return std::optional(shanghai.addingDays(today, days)); };
    // A bare weekday is the next one to come, today included: on Wednesday the 12th 周一 is the
    // 17th, while 本周一 goes back to the 10th. 下周 counts from the coming Monday, so 下下周一 is the
    // 24th. A written year is kept even when past, so 2025-3-5 stays in 2025 though 3月5日 moves to
    // 2026. 2月29日 waits for the leap year 2028. A date that does not exist gives no day and does
    // not roll over into the next month.
    const std::vector<Case> cases = {
        {"今晚", wednesday, wednesday}, {"今早", wednesday, wednesday}, {"今日", wednesday, wednesday},
        {"明早", wednesday, plus(wednesday, 1)}, {"明晚", wednesday, plus(wednesday, 1)}, {"明日", wednesday, plus(wednesday, 1)},
        {"后天", wednesday, plus(wednesday, 2)}, {"大后天", wednesday, plus(wednesday, 3)},
        {"周一", wednesday, plus(wednesday, 5)}, {"本周一", wednesday, plus(wednesday, -2)},
        {"这周一", wednesday, plus(wednesday, -2)}, {"下周一", wednesday, plus(wednesday, 5)},
        {"下下周一", wednesday, plus(wednesday, 12)}, {"周三", wednesday, wednesday}, {"下周三", wednesday, plus(wednesday, 7)},
        {"星期五", wednesday, plus(wednesday, 2)}, {"礼拜五", wednesday, plus(wednesday, 2)},
        {"周一", sunday, plus(sunday, 1)}, {"下周一", sunday, plus(sunday, 1)}, {"周日", sunday, sunday},
        {"周天", sunday, sunday}, {"下周日", sunday, plus(sunday, 7)}, {"本周一", sunday, plus(sunday, -6)},
        {"3月15日", wednesday, at(2025, 3, 15)}, {"3月15号", wednesday, at(2025, 3, 15)},
        {"3月12日", wednesday, wednesday},
        // A month and day already past this year mean the coming one.
        {"3月5日", wednesday, at(2026, 3, 5)}, {"1月5日", at(2025, 12, 20), at(2026, 1, 5)},
        {"2月29日", wednesday, at(2028, 2, 29)},
        {"2025年3月5日", wednesday, at(2025, 3, 5)}, {"2025-3-5", wednesday, at(2025, 3, 5)},
        {"2025/03/05", wednesday, at(2025, 3, 5)}, {"２０２５-３-５", wednesday, at(2025, 3, 5)}, {"３月１５日", wednesday, at(2025, 3, 15)},
        {"2月30日", wednesday, std::nullopt}, {"2025-13-01", wednesday, std::nullopt},
        {"2025年2月29日", wednesday, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SecretaryRequest::resolve(c.text, c.today, shanghai), c.day) << c.text;
}

// What one message should yield. The last two fields have defaults, so most cases can leave them
// out.
struct Expected {
    std::string text;
    // The start of the appointment's day, never its hour.
    Date due;
    // Minutes after midnight as written on the clock, so 15:00 is 900. Unset means the message
    // named no hour.
    std::optional<std::int64_t> minute;
    Todo::PersonalKind kind;
    // A clause about getting ready stays with the appointment itself.
    std::optional<std::string> preparation = std::nullopt;
    // A clause that gives work to someone else is returned beside the appointment, not inside it.
    std::optional<std::string> work = std::nullopt;
};

// Unless a test says otherwise, now is 36000 seconds after Wednesday's midnight, which is 10:00.
std::optional<SecretaryRequest> read(const std::string& message, bool personalOnly = false,
                                     Date now = wednesday.adding(10 * 3600)) {
    return SecretaryRequest::read(message, personalOnly, Role::secretary(), now, shanghai);
}

// The ASSERT lines return from this helper, so the first message that is not read as a record ends
// the run of cases; a mismatch in a field lets the others continue.
void expectRecords(const std::vector<std::pair<std::string, Expected>>& cases) {
    for (const auto& [message, expected] : cases) {
        const std::optional<SecretaryRequest> request = read(message);
        ASSERT_TRUE(request) << message;
        // The pointer refers into request, so it is valid just for this pass of the loop.
        const auto* record = std::get_if<SecretaryRequest::Record>(&request->value);
        ASSERT_TRUE(record) << message;
        EXPECT_EQ(record->todo.text, expected.text) << message;
        EXPECT_EQ(record->todo.due, expected.due) << message;
        EXPECT_EQ(record->todo.minute, expected.minute) << message;
        EXPECT_EQ(record->todo.personalKind, expected.kind) << message;
        EXPECT_EQ(record->todo.preparationRequest, expected.preparation) << message;
        EXPECT_EQ(record->work, expected.work) << message;
        // This must equal the default now of read, because the creation time is the moment passed
        // in.
        EXPECT_EQ(record->todo.created, wednesday.adding(10 * 3600)) << message;
        // None of these cases states a length, a routine or a file, so those fields must stay
        // unset, and a new appointment is not done.
        EXPECT_FALSE(record->todo.done || record->todo.preparation || record->todo.durationMinutes ||
                     record->todo.routine || record->todo.file)
            << message;
    }
}

// The title is what remains once the date, the hour and lead-ins such as 帮我记一下 or @秘书 are cut
// away. 明早 without an hour leaves 早上 in the title, so the part of the day is not lost. 整 belongs
// to the time in 9点整开会, but to the verb in 9点整理报告.
TEST(SecretaryRequestRead, RecordsOneAppointment) {
    const Date tomorrow = shanghai.addingDays(wednesday, 1);
    // The part of the day settles the hour: 中午4点 is 16:00, or 960. Twelve at night ends the named
    // day, so 明天晚上12点, said on Wednesday the 12th, is due on Friday the 14th at minute 0, and 12点半
    // there is minute 30. 凌晨12点 begins the named day, so it stays on Thursday.
    const std::vector<std::pair<std::string, Expected>> cases = {
        {"明天下午三点和客户开会", {"和客户开会", tomorrow, 900, Todo::PersonalKind::meeting}},
        {"明天中午4点开会", {"开会", tomorrow, 960, Todo::PersonalKind::meeting}},
        {"今晚8点去机场接机", {"去机场接机", wednesday, 1200, Todo::PersonalKind::trip}},
        {"帮我记一下后天上午10点看牙", {"看牙", shanghai.addingDays(wednesday, 2), 600, Todo::PersonalKind::task}},
        {"明早开会", {"早上开会", tomorrow, std::nullopt, Todo::PersonalKind::meeting}},
        {"明天和王总见面", {"和王总见面", tomorrow, std::nullopt, Todo::PersonalKind::meeting}},
        {"3月15日下午2点体检", {"体检", at(2025, 3, 15), 840, Todo::PersonalKind::task}},
        {"大后天上午10点体检", {"体检", shanghai.addingDays(wednesday, 3), 600, Todo::PersonalKind::task}},
        {"后天上午九点半面试，顺便准备一下面试题",
         {"面试", shanghai.addingDays(wednesday, 2), 570, Todo::PersonalKind::meeting, "顺便准备一下面试题"}},
        {"明天下午三点和客户开会，让财务整理报价",
         {"和客户开会", tomorrow, 900, Todo::PersonalKind::meeting, std::nullopt, "让财务整理报价"}},
        {"明天下午三点开会，另外帮我分析一下销售数据",
         {"开会", tomorrow, 900, Todo::PersonalKind::meeting, std::nullopt, "帮我分析一下销售数据"}},
        {"@秘书 明天下午三点和客户开会", {"和客户开会", tomorrow, 900, Todo::PersonalKind::meeting}},
        {"明天晚上12点接机", {"接机", shanghai.addingDays(wednesday, 2), 0, Todo::PersonalKind::trip}},
        {"今晚12点接机", {"接机", tomorrow, 0, Todo::PersonalKind::trip}},
        {"明天凌晨12点接机", {"接机", tomorrow, 0, Todo::PersonalKind::trip}},
        // Zero o'clock in the evening is the same midnight as twelve.
        {"明天晚上零点接机", {"接机", shanghai.addingDays(wednesday, 2), 0, Todo::PersonalKind::trip}},
        {"明天晚上0点接机", {"接机", shanghai.addingDays(wednesday, 2), 0, Todo::PersonalKind::trip}},
        {"明天晚上12点半接机", {"接机", shanghai.addingDays(wednesday, 2), 30, Todo::PersonalKind::trip}},
        {"今晚零点接机", {"接机", tomorrow, 0, Todo::PersonalKind::trip}},
        // Full-width digits are the digits they look like.
        {"明天下午３点和客户开会", {"和客户开会", tomorrow, 900, Todo::PersonalKind::meeting}},
        {"３月１５日下午２点体检", {"体检", at(2025, 3, 15), 840, Todo::PersonalKind::task}},
        {"明天１０：３０开会", {"开会", tomorrow, 630, Todo::PersonalKind::meeting}},
        // A time is read the same way however long the blanks and runs before it.
        {"明天" + std::string(2000, ' ') + "下午三点开会", {"开会", tomorrow, 900, Todo::PersonalKind::meeting}},
        {"明天早上9点整开会", {"开会", tomorrow, 540, Todo::PersonalKind::meeting}},
        {"帮我记一下明天早上9点整理报告", {"整理报告", tomorrow, 540, Todo::PersonalKind::task}},
    };
    expectRecords(cases);
}

// Minutes in numerals or digits are the appointment's minutes, cut out of its title with the hour.
TEST(SecretaryRequestRead, ReadsTheMinutesOfTheStart) {
    const Date tomorrow = shanghai.addingDays(wednesday, 1);
    // The cases built with this differ in the minute alone.
    const auto meeting = [&](std::int64_t minute) { return Expected{"开会", tomorrow, minute, Todo::PersonalKind::meeting}; };
    // The minute is hour times 60 plus the minutes, after the part of the day is applied: 上午九点四十
    // is 9 × 60 + 40 = 580, 中午一点二十 is 13 × 60 + 20 = 800, and 今晚九点零五分 is 21 × 60 + 5 = 1265. A
    // single digit after 点 counts as minutes, so 3点5 is 15:05. With 晚上12点十五 the day moves on as
    // well, leaving minute 15.
    const std::vector<std::pair<std::string, Expected>> cases = {
        {"明天上午九点四十开会", meeting(580)}, {"明天下午三点十五开会", meeting(915)},
        {"明天下午两点二十开会", meeting(860)}, {"明天下午三点零五分开会", meeting(905)},
        {"明天下午3点30开会", meeting(930)}, {"明天下午3点15开会", meeting(915)},
        {"明天下午三点十五分开会", meeting(915)}, {"明天下午三点半开会", meeting(930)},
        {"明天下午三点一刻开会", meeting(915)}, {"明天下午3点5开会", meeting(905)},
        {"明天下午3点 30分开会", meeting(930)}, {"明天下午三点 二十开会", meeting(920)},
        {"明天中午十二点半开会", meeting(750)}, {"明天中午一点二十开会", meeting(800)},
        {"明天上午九点四十和客户开会", {"和客户开会", tomorrow, 580, Todo::PersonalKind::meeting}},
        {"今晚九点零五分去机场接机", {"去机场接机", wednesday, 1265, Todo::PersonalKind::trip}},
        {"明天晚上12点十五接机", {"接机", shanghai.addingDays(wednesday, 2), 15, Todo::PersonalKind::trip}},
        {"明天凌晨12点十五接机", {"接机", tomorrow, 15, Todo::PersonalKind::trip}},
    };
    expectRecords(cases);
}

// On the days the clocks change, the day is the calendar's and the minute the one written: in
// New York at 2:00, in Havana and Santiago at midnight, so that some days there begin at 1:00.
TEST(SecretaryRequestRead, ReadsTimesAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        std::string message;
        // Both days lie in the same month; today is when the message is sent and due is the day
        // expected.
        int month, today, due;  // days of 2025
        // The clock reading, not the time elapsed since midnight: 9:40 is 580 even on a day that
        // lost an hour.
        std::int64_t minute;
    };
    const std::vector<Case> cases = {
        {"America/New_York", "明天上午九点四十开会", 3, 8, 9, 580},
        {"America/New_York", "明天凌晨2点半开会", 3, 8, 9, 150},  // a minute the clocks skip that day
        {"America/New_York", "明天晚上12点十五开会", 3, 8, 10, 15},
        {"America/New_York", "明天凌晨1点三刻开会", 11, 1, 2, 105},  // a minute that comes twice
        {"America/New_York", "明天晚上零点开会", 11, 1, 3, 0},
        {"America/Havana", "明天凌晨零点半开会", 3, 8, 9, 30},  // the day begins at 1:00
        {"America/Havana", "今晚12点开会", 3, 8, 9, 0},
        {"America/Havana", "明天下午三点零五分开会", 11, 1, 2, 905},
        {"America/Santiago", "今晚十一点五十九开会", 4, 5, 5, 1439},
        {"America/Santiago", "明天上午九点四十开会", 9, 6, 7, 580},
        {"America/Santiago", "今晚零点开会", 9, 6, 7, 0},
    };
    for (const Case& c : cases) {
        const Calendar calendar(*TimeZone::named(c.zone));
        // Noon stands for the day because midnight does not exist on some of these days, and the
        // dereference needs a real moment.
        const auto noon = [&](int month, int day) { return *calendar.date(DateComponents{2025, month, day, 12, 0, 0}); };
        // Several messages recur in more than one zone, so a failure must name the zone too.
        const std::string label = std::string(c.zone) + " " + c.message;
        const auto request = SecretaryRequest::read(c.message, false, Role::secretary(), noon(c.month, c.today), calendar);
        ASSERT_TRUE(request) << label;
        const auto* record = std::get_if<SecretaryRequest::Record>(&request->value);
        ASSERT_TRUE(record) << label;
        // The expected day is whatever the calendar calls its start, which is 1:00 in Havana on 9
        // March. Adding 24 hours to the previous midnight would not be reliable here.
        EXPECT_EQ(record->todo.due, calendar.startOfDay(noon(c.month, c.due))) << label;
        EXPECT_EQ(record->todo.minute, c.minute) << label;
        EXPECT_EQ(record->todo.text, "开会") << label;
    }
}

TEST(SecretaryRequestRead, ADayWrittenForAPastDateOfThisYearIsNextYears) {
    // Sent on 20 December 2025, when 5 January of that year is long past.
    const auto request = read("1月5日开会", false, at(2025, 12, 20, 9));
    ASSERT_TRUE(request);
    // std::get throws if the request is not an appointment, so a wrong alternative also fails the
    // test.
    EXPECT_EQ(std::get<SecretaryRequest::Record>(request->value).todo.due, at(2026, 1, 5));
}

TEST(SecretaryRequestRead, ShowsTheAgendaOfADay) {
    // Each of these asks about a day without adding anything to it, so the result holds just the
    // start of that day.
    const std::vector<std::pair<std::string, Date>> cases = {
        {"明天有什么安排？", shanghai.addingDays(wednesday, 1)},
        {"下周三有会吗", shanghai.addingDays(wednesday, 7)},
        {"帮我看看今天的日程", wednesday},
    };
    for (const auto& [message, day] : cases) {
        // The whole request is compared, so an appointment, a question or no result fails as well.
        EXPECT_EQ(read(message), SecretaryRequest{SecretaryRequest::Show{day}}) << message;
    }
}

TEST(SecretaryRequestRead, AsksBackOrHandsOver) {
    using R = SecretaryRequest;
    // Wraps a question in the same optional type that read returns, so it can stand beside nullopt
    // in the table.
    const auto ask = [](std::string_view question) { return std::optional(R{R::Clarify{std::string(question)}}); };
    // Both long messages exceed 6000 characters. The one that opens with a wish to record is asked
    // to be split in either mode; the other, which merely ends in a meeting word, is left to
    // others.
    const std::string longRecord = "帮我记一下明天开会" + std::string(6000, 'x');
    const std::string longOther = std::string(6001, 'x') + "开会";
    // The flag is personalOnly, and nullopt means the message is handed over. With the flag set, a
    // message that would be handed over gets a question instead, as 明天9点提醒我交报告 shows; a blank one
    // gives nothing even then. Two dated items are told apart by their separator: a semicolon asks
    // for one item, a comma asks for the date. 三点五 is asked about although 3点5 is read as five
    // past, and 10:5 is asked about too.
    const std::vector<std::tuple<std::string, bool, std::optional<R>>> cases = {
        {"", false, std::nullopt},
        {" \n ", true, std::nullopt},
        {"明天10点开会；后天10点面试", false, ask(R::oneItemQuestion)},
        {"明天10点开会，后天10点面试", false, ask(R::dateQuestion)},
        {"明天下午3点到5点开会", false, ask(R::startTimeQuestion)},
        {"明天10:5开会", false, ask(R::startTimeQuestion)},
        // minutes that do not read whole are asked for, not dropped or guessed
        {"明天下午三点五开会", false, ask(R::startTimeQuestion)},
        {"明天下午3点2楼开会", false, ask(R::startTimeQuestion)},
        {"明天下午三点六十开会", false, ask(R::startTimeQuestion)},
        {"明天下午3点300开会", false, ask(R::startTimeQuestion)},
        {"取消明天下午三点的会议", false, ask(R::noReminderQuestion)},
        {"明天9点提醒我交报告", true, ask(R::noReminderQuestion)},
        {"明天9点提醒我交报告", false, std::nullopt},
        {"暂不安排明天的会议", false, ask(R::splitQuestion)},
        {"明天下午三点开会，市场部下周一交方案", false, ask(R::splitQuestion)},
        {"帮我记一下每周一的周会", false, ask(R::singleOccasionQuestion)},
        {"每天早上9点提醒我开会", false, std::nullopt},
        {"每天早上9点提醒我开会", true, ask(R::singleOccasionQuestion)},
        {"让财务明天下午三点开会", false, std::nullopt},
        {"明天", true, ask(R::dateQuestion)},
        {"@财务 明天下午三点开会", false, std::nullopt},
        {"/find 明天的会议", false, std::nullopt},
        {"@财务 明天下午三点开会", true, ask(R::noReminderQuestion)},
        {"/find 明天的会议", true, ask(R::noReminderQuestion)},
        {longRecord, true, ask(R::splitQuestion)},
        {longRecord, false, ask(R::splitQuestion)},
        {longOther, false, std::nullopt},
        {"帮我写一份周报", false, std::nullopt},
    };
    for (const auto& [message, personalOnly, expected] : cases) {
        // Some messages occur twice with a different flag, so the suffix tells which case failed.
        EXPECT_EQ(read(message, personalOnly), expected) << message << (personalOnly ? " (personal only)" : "");
    }
}

}  // namespace
}  // namespace brivel
