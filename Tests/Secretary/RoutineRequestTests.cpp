// The clock-time reader and the recurring-task reader, on the phrases users write.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Secretary/RoutineRequest.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

TEST(RoutineRequestClock, ReadsChineseAndColonTimes) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"10:30", 630}, {"下午3:30", 930}, {"下午 3：30", 930}, {"每晚9:00", 1260},
        {"25:00", std::nullopt}, {"10:300", std::nullopt}, {"9:5", std::nullopt},
        {"三点半", 210}, {"下午三点", 900}, {"晚上八点", 1200}, {"傍晚六点", 1080}, {"十点一刻", 615},
        {"下午两点三刻", 885}, {"上午10点", 600},
        {"3点30", 180}, {"3点30分", 210}, {"三点二十分", 200},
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
    for (const auto& [text, minute] : cases) EXPECT_EQ(RoutineRequest::clock(text), minute) << text;
}

// Midnight named with an evening word falls on the next day; other times do not.
TEST(RoutineRequestClock, EveningMidnightEndsTheDay) {
    for (const char* text : {"晚上12点", "晚上0点", "晚上零点", "每晚零点", "晚上12:30", "晚上00:10"})
        EXPECT_TRUE(RoutineRequest::time(text).value().nextDay) << text;
    for (const char* text : {"凌晨12点", "零点", "凌晨0点", "晚上11点", "下午0点", "中午12点"})
        EXPECT_FALSE(RoutineRequest::time(text).value().nextDay) << text;
}

TEST(RoutineRequestRead, ReadsScheduleTitleFolderAndWeb) {
    testing::ScopedEnvironment environment{{"HOME", "/home/tester"}};
    struct Case {
        std::string text;
        std::int64_t at;
        bool guessed;
        std::vector<std::int64_t> days;
        std::string title;
        bool web;
        std::optional<std::string> folder = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"每天早上9点整理行业新闻", 540, false, {}, "整理行业新闻", true},
        {"每天早上9点，整理行业新闻", 540, false, {}, "整理行业新闻", true},
        {"每周一三五下午三点汇总销售数据", 900, false, {2, 4, 6}, "汇总销售数据", false},
        {"每个工作日上午10点检查服务器日志", 600, false, {2, 3, 4, 5, 6}, "检查服务器日志", false},
        {"每周二、周四上午10点让研发整理周报", 600, false, {3, 5}, "整理周报", false},
        {"每周日晚上8点复盘本周工作", 1200, false, {1}, "复盘本周工作", false},
        {"每天晚上帮我整理一下今天的新闻", 1200, true, {}, "晚上今天的新闻", true},
        {"每天早上九点半整理一份行业简报", 570, false, {}, "行业简报", true},
        {"每天下午3点帮我看一下竞品公告，放在 ~/Projects/brief", 900, false, {}, "竞品公告", true,
         "/home/tester/Projects/brief"},
        {"每天早上8点给我发“行业早报”", 480, false, {}, "行业早报", true},
        {"每天9点", 540, false, {}, "每日任务", false},
        {"每天早上9点提醒我喝水可以吗？", 540, false, {}, "提醒我喝水可以吗", false},
        {"定时任务：下午3点汇总日报", 900, false, {}, "任务：汇总日报", false},
        {"每天下午帮我查一下github热点", 840, true, {}, "下午github热点", true},
    };
    for (const Case& c : cases) {
        const std::optional<RoutineRequest> request = RoutineRequest::read(c.text);
        ASSERT_TRUE(request) << c.text;
        EXPECT_EQ(request->at, c.at) << c.text;
        EXPECT_EQ(request->guessed, c.guessed) << c.text;
        EXPECT_EQ(request->days, c.days) << c.text;
        EXPECT_EQ(request->title, c.title) << c.text;
        EXPECT_EQ(request->web, c.web) << c.text;
        EXPECT_EQ(request->folder, c.folder) << c.text;
    }
}

TEST(RoutineRequestRead, RefusesWhatIsNoNewRoutine) {
    const std::vector<std::string> cases = {
        "每天", "每天的新闻怎么样？", "每天都要写日报吗？", "取消每天的定时任务", "每周一三点开会",
        "下午3点开会", "", std::string(6001 * 3, 'a').substr(0, 6001) + "每天9点",
    };
    for (const std::string& text : cases) EXPECT_FALSE(RoutineRequest::read(text)) << text;
}

}  // namespace
}  // namespace brivel
