// The recurring-task reader, on the phrases users write.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Secretary/RoutineRequest.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

// One message and the whole reading expected of it. The time is in minutes after midnight, so half
// past nine in the morning is 9 * 60 + 30 = 570.
struct Case {
    std::string text;
    std::int64_t at;
    // True where the message names a part of the day but no hour: "每天晚上" is read as 1200 and
    // "每天下午" as 840.
    bool guessed;
    // Weekdays run from 1 for Sunday to 7 for Saturday, in ascending order, and an empty list
    // means every day. "每周一三五" gives 2, 4, 6.
    std::vector<std::int64_t> days;
    std::string title;
    bool web;
    // Last and with a default, so that rows without a folder can leave it out.
    std::optional<std::string> folder = std::nullopt;
};

// A message that is not read ends this helper at once, because the checks below need a request to
// look into; the remaining rows are then not tried. A wrong field is only reported, and the loop
// goes on.
void expectRequests(const std::vector<Case>& cases) {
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

TEST(RoutineRequestRead, ReadsScheduleTitleFolderAndWeb) {
    // The "~" in the folder row is expected to become this home folder, so the variable has to
    // stay set until the table has been read.
    testing::ScopedEnvironment environment{{"HOME", "/home/tester"}};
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
    expectRequests(cases);
}

// A range of weekdays names every day from its first to its last, with the week word on either
// end or on neither; a list still names each day it lists.
TEST(RoutineRequestRead, ReadsWeekdayRanges) {
    // The days are compared as a list, so a range that wraps is still expected in ascending order:
    // "每周五到周一" covers 6, 7, 1, 2 and is listed as 1, 2, 6, 7.
    const std::vector<Case> cases = {
        {"每周一到周五下午3点汇总销售数据", 900, false, {2, 3, 4, 5, 6}, "汇总销售数据", false},
        {"每周一至周五上午10点检查服务器日志", 600, false, {2, 3, 4, 5, 6}, "检查服务器日志", false},
        {"每周二到周四下午3点整理会议纪要", 900, false, {3, 4, 5}, "整理会议纪要", false},
        {"周一到周五每天早上9点整理日报", 540, false, {2, 3, 4, 5, 6}, "整理日报", false},
        {"周一至周五，每天早上9点整理日报", 540, false, {2, 3, 4, 5, 6}, "整理日报", false},
        {"每星期一~礼拜五晚上8点备份数据库", 1200, false, {2, 3, 4, 5, 6}, "备份数据库", false},
        {"每礼拜一 - 五下午3点汇总销售数据", 900, false, {2, 3, 4, 5, 6}, "汇总销售数据", false},
        {"每周一到周三、周五上午10点检查服务器日志", 600, false, {2, 3, 4, 6}, "检查服务器日志", false},
        {"每周五到周一早上9点检查服务器日志", 540, false, {1, 2, 6, 7}, "检查服务器日志", false},  // across the weekend
        {"每周六到周日上午10点整理周报", 600, false, {1, 7}, "整理周报", false},
        // lists and workdays as before
        {"每个工作日上午10点检查服务器日志", 600, false, {2, 3, 4, 5, 6}, "检查服务器日志", false},
        {"每周一、三、五下午三点汇总销售数据", 900, false, {2, 4, 6}, "汇总销售数据", false},
        {"每周六日上午10点整理周报", 600, false, {1, 7}, "整理周报", false},
        // a weekday that is not the schedule leaves every day
        {"每天早上9点整理周一的会议纪要", 540, false, {}, "整理周一的会议纪要", false},
    };
    expectRequests(cases);
}

// Minutes in numerals or digits are the routine's minutes and stay out of its title.
TEST(RoutineRequestRead, ReadsTheMinutesOfItsTime) {
    // A period word shifts the hour and the minutes are added to it: "下午三点零五分" is 15 * 60 + 5 =
    // 905. Twelve at night counts as hour 0, so "晚上12点十五" is 15.
    const std::vector<Case> cases = {
        {"每天下午三点零五分提醒我吃药", 905, false, {}, "提醒我吃药", false},
        {"每天晚上九点零五分备份数据库", 1265, false, {}, "备份数据库", false},
        {"每天早上九点十五提醒我打卡", 555, false, {}, "提醒我打卡", false},
        {"每天下午3点30提醒我吃药", 930, false, {}, "提醒我吃药", false},
        {"每天下午两点二十提醒我吃药", 860, false, {}, "提醒我吃药", false},
        {"每天下午三点一刻提醒我吃药", 915, false, {}, "提醒我吃药", false},
        {"每天上午九点四十整理日报", 580, false, {}, "整理日报", false},
        {"每天中午十二点半提醒我吃饭", 750, false, {}, "提醒我吃饭", false},
        {"每天中午一点二十提醒我午休", 800, false, {}, "提醒我午休", false},
        {"每天晚上12点十五备份数据库", 15, false, {}, "备份数据库", false},
        {"每周一到周五下午3点30汇总销售数据", 930, false, {2, 3, 4, 5, 6}, "汇总销售数据", false},
    };
    expectRequests(cases);
}

TEST(RoutineRequestRead, RefusesWhatIsNoNewRoutine) {
    // These include a bare "每天", questions about a routine, a cancellation, a time that does not
    // recur and an empty message. "每周一三点开会" can be split after "一" or after "三". The last text
    // ends in "每天9点", which is read as 540 when it stands alone, so it is the 6001 letters in
    // front that turn it away.
    const std::vector<std::string> cases = {
        "每天", "每天的新闻怎么样？", "每天都要写日报吗？", "取消每天的定时任务", "每周一三点开会",
        "下午3点开会", "", std::string(6001 * 3, 'a').substr(0, 6001) + "每天9点",
    };
    for (const std::string& text : cases) EXPECT_FALSE(RoutineRequest::read(text)) << text;
}

}  // namespace
}  // namespace brivel
