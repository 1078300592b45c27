// The reader of a written time of day that both local readers of the secretary go through.
#include <gtest/gtest.h>

#include "BrivelCore/Secretary/ClockTime.hpp"

namespace brivel {
namespace {

std::optional<std::int64_t> minute(std::string_view text) {
    const auto time = ClockTime::first(text);
    if (!time) return std::nullopt;
    return time->minute;
}

TEST(ClockTime, ReadsChineseAndColonTimes) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"10:30", 630}, {"下午3:30", 930}, {"下午 3：30", 930}, {"每晚9:00", 1260},
        {"25:00", std::nullopt}, {"10:300", std::nullopt}, {"9:5", std::nullopt},
        {"三点半", 210}, {"下午三点", 900}, {"晚上八点", 1200}, {"傍晚六点", 1080}, {"十点一刻", 615},
        {"下午两点三刻", 885}, {"上午10点", 600},
        {"3点30分", 210}, {"三点二十分", 200},
        {"中午12点", 720}, {"中午1点", 780}, {"中午两点", 840},
        {"中午三点", 900}, {"中午4点", 960}, {"中午五点", 1020},  // noon reaches into the afternoon
        {"中午6点", 360}, {"中午11点", 660},
        {"晚上12点", 0}, {"凌晨12点", 0},  // twelve at night is midnight
        {"晚上0点", 0}, {"晚上零点", 0}, {"每晚零点", 0}, {"晚上0:30", 30}, {"晚上零点半", 30}, {"凌晨0点", 0},  // and so is zero
        {"下午３点", 900}, {"１０:３０", 630}, {"晚上８点半", 1230},  // full-width digits
        {"晚上11点", 1380}, {"下午13点", 780}, {"下午24点", std::nullopt}, {"下午12点", 720},
        {"一点", std::nullopt}, {"一点钟", 60}, {"一点整", 60}, {"一点半", 90}, {"下午一点", 780},
        {"一点整理", std::nullopt},  // the "整" of "整理" is no part of the time
        {"三点建议", std::nullopt}, {"两点意见", std::nullopt}, {"零点", 0}, {"二十点", 1200}, {"十二点", 720},
        {"9点到11点", 540}, {"休息一点，下午三点开会", std::nullopt}, {"每周一三点开会", std::nullopt},
        {"没有时间", std::nullopt},
        // long runs of blanks before a time, with and without a period word
        {std::string(3000, ' ') + "9点", 540}, {"下午" + std::string(3000, ' ') + "3:30", 930},
        {"每天" + std::string(3000, '\t') + "十点一刻", 615}, {std::string(3000, ' ') + "：30", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(minute(text), expected) << text;
}

// Minutes are read as written, in Chinese numerals or digits, with or without "分"; after an
// hour that a period word shifts, and at noon and midnight, they shift with it.
TEST(ClockTime, ReadsTheMinutesWritten) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"九点四十", 580}, {"上午九点四十开会", 580}, {"三点十五", 195}, {"下午三点十五", 915},
        {"三点十五分", 195}, {"三点零五分", 185}, {"下午三点零五分", 905}, {"晚上九点零五分", 1265},
        {"3点30", 210}, {"下午3点30", 930}, {"3点05", 185}, {"3点5", 185}, {"下午 3 点 30 分", 930},
        {"两点二十", 140}, {"下午两点二十", 860}, {"三点一刻", 195}, {"下午三点半", 930},
        {"一点二十", 80}, {"早上8点十", 490}, {"晚上十一点五十九", 1439}, {"十二点五十九", 779},
        {"中午十二点三十", 750}, {"中午一点二十", 800}, {"凌晨12点十五", 15}, {"晚上12点十五", 15},
        {"下午3点60分", std::nullopt}, {"三点六十分", std::nullopt},
        // what follows the hour but is no minute: a lone Chinese digit, a number that goes on,
        // a number that counts something
        {"三点五", 180}, {"下午3点2楼开会", 900}, {"三点十五个人", 180}, {"三点五十人", 180}, {"3点300", 180},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(minute(text), expected) << text;
}

// A period word holds across a short word before the hour and not across anything else; minutes
// before the hour are taken off it; counted points are no time at all, unless a period word makes
// the hour a time.
TEST(ClockTime, ReadsPeriodsAcrossShortWordsAndMinutesBeforeTheHour) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> minute;
        bool written;
    };
    const std::vector<Case> cases = {
        {"下午大概三点", 900, true}, {"晚上大约8点", 1200, true}, {"下午的话大概3:30", 930, true},
        {"下午跟客户三点", std::nullopt, true}, {"晚上提醒我10点睡觉", std::nullopt, true},
        {"下午开会，三点出发", 180, true},  // another clause
        {"差五分十点", 595, true}, {"下午差一刻三点", 885, true}, {"差10分钟8点", 470, true},
        {"晚上差五分12点", 1435, true}, {"差五分零点", std::nullopt, true}, {"差五分十点半", std::nullopt, true},
        {"谈两点：价格和交期", std::nullopt, false}, {"讲三点注意事项", std::nullopt, false},
        {"三个原因", std::nullopt, false}, {"休息一点", std::nullopt, false}, {"25:00", std::nullopt, true},
        // after a period word the hour is a time, whatever follows it
        {"下午三点讨论问题", 900, true}, {"下午3点：产品评审", 900, true}, {"下午大概两点意见", 840, true},
    };
    for (const Case& c : cases) {
        const ClockReading reading = ClockTime::read(c.text);
        EXPECT_EQ(reading.time ? std::optional(reading.time->minute) : std::nullopt, c.minute) << c.text;
        EXPECT_EQ(reading.written, c.written) << c.text;
    }
    EXPECT_FALSE(ClockTime::first("晚上差五分12点")->nextDay);
    EXPECT_TRUE(ClockTime::first("晚上差不多12点")->nextDay);
}

// The time's place covers what was read, minutes and "分" included, and nothing after it.
TEST(ClockTime, KnowsWhereTheTimeStands) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"每天早上九点十五提醒我打卡", "早上九点十五"}, {"每天下午3点30提醒我吃药", "下午3点30"},
        {"明天下午三点零五分开会", "下午三点零五分"}, {"三点半 开会", "三点半"}, {"三点 开会", "三点"},
        {"下午3点2楼开会", "下午3点"}, {"早上9点整理", "早上9点"}, {"早上9点整开会", "早上9点整"},
        {"晚上8:30吃饭", "晚上8:30"},
    };
    for (const auto& [text, written] : cases) {
        const auto time = ClockTime::first(text);
        ASSERT_TRUE(time) << text;
        EXPECT_EQ(text.substr(time->range.start, time->range.length()), written) << text;
    }
    EXPECT_EQ(ClockTime::removed("下午3点30分开会，晚上8:30吃饭，25点睡觉"), "开会，吃饭，睡觉");
    EXPECT_EQ(ClockTime::removed("整理三点建议"), "整理三点建议");
    EXPECT_EQ(ClockTime::removed("下午三点讨论问题，谈两点：价格"), "讨论问题，谈两点：价格");
}

// Midnight named with an evening word falls on the next day; other times do not.
TEST(ClockTime, EveningMidnightEndsTheDay) {
    for (const char* text : {"晚上12点", "晚上0点", "晚上零点", "每晚零点", "晚上12:30", "晚上00:10", "晚上12点十五"})
        EXPECT_TRUE(ClockTime::first(text).value().nextDay) << text;
    for (const char* text : {"凌晨12点", "零点", "凌晨0点", "晚上11点", "下午0点", "中午12点", "凌晨12点十五"})
        EXPECT_FALSE(ClockTime::first(text).value().nextDay) << text;
}

}  // namespace
}  // namespace brivel
