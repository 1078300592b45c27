// When the secretary's two local readers say a thing happens: the appointment reader and the
// routine reader, on the same kind of message, in one table so that a change for one phrase shows
// on the others. "Now" is the morning of Wednesday 31 December 2025, at the end of a year.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "BrivelCore/Secretary/RoutineRequest.hpp"
#include "BrivelCore/Secretary/SecretaryRequest.hpp"

namespace brivel {
namespace {

const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));
const Date today = *shanghai.date(DateComponents{2025, 12, 31, 0, 0, 0});

std::string clock(std::int64_t minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", int(minute / 60), int(minute % 60));
    return text;
}

// "+days hh:mm title" (or "-" for no time), a question as "? question", "agent" for none.
std::string appointment(std::string_view message) {
    const auto request = SecretaryRequest::read(message, false, Role::secretary(), today.adding(10 * 3600), shanghai);
    if (!request) return "agent";
    if (const auto* question = std::get_if<SecretaryRequest::Clarify>(&request->value)) return "? " + question->question;
    const auto* record = std::get_if<SecretaryRequest::Record>(&request->value);
    if (record == nullptr) return "(no record)";
    const Todo& todo = record->todo;
    const int days = int(std::lround((todo.due->timeIntervalSinceReferenceDate - today.timeIntervalSinceReferenceDate) / 86400));
    return "+" + std::to_string(days) + " " + (todo.minute ? clock(*todo.minute) : "-") + " " + todo.text;
}

// "hh:mm", the weekdays (1 = Sunday … 7 = Saturday) when listed and the title; "agent" for none.
std::string routine(std::string_view message) {
    const auto request = RoutineRequest::read(message);
    if (!request) return "agent";
    std::string text = clock(request->at);
    if (request->guessed) text += " guessed";
    for (std::size_t i = 0; i < request->days.size(); ++i) text += (i == 0 ? " " : ",") + std::to_string(request->days[i]);
    return text + " " + request->title;
}

struct Row {
    std::string message;
    std::string expected;
};

TEST(ScheduleReading, AppointmentsStartWhenTheUserMeans) {
    const std::vector<Row> rows = {
        // A period word holds across a short word before the hour.
        {"明天下午大概三点开会", "+1 15:00 开会"},
        {"明天晚上大约8点去机场接机", "+1 20:00 去机场接机"},
        {"明天下午约3点开会", "+1 15:00 开会"},
        {"明天下午估计三点见客户", "+1 15:00 见客户"},
        {"后天下午差不多两点半面试", "+2 14:30 面试"},
        {"明天下午的话三点开会", "+1 15:00 开会"},
        {"1月2号下午大概3点开会", "+2 15:00 开会"},
        // Where a period word stands apart from the hour, the user is asked.
        {"明天下午跟客户三点开会", "? 请写清一个开始时间，例如「明天 14:30 开会」。"},
        // Counted points are no time.
        {"明天下午跟客户开会，主要谈两点：价格和交期", "+1 - 下午跟客户开会，主要谈两点：价格和交期"},
        {"明天上午开会讲三点注意事项", "+1 - 上午开会讲三点注意事项"},
        {"明天下午见客户谈两点，一是价格，二是交期", "+1 - 下午见客户谈两点，一是价格，二是交期"},
        {"明天三点，一起见客户", "+1 03:00 一起见客户"},
        // After a period word the hour is a time, whatever follows it.
        {"记一下明天下午三点讨论问题", "+1 15:00 讨论问题"},
        {"记一下明天下午3点：产品评审", "+1 15:00 产品评审"},
        // Minutes before the hour.
        {"明天差五分十点开会", "+1 09:55 开会"},
        {"明天下午差一刻三点开会", "+1 14:45 开会"},
        // As before.
        {"明天下午三点开会", "+1 15:00 开会"},
        {"明天三点开会", "+1 03:00 开会"},
        {"明天晚上12点去机场接机", "+2 00:00 去机场接机"},
        {"明天下午3点到5点开会", "? 请写清一个开始时间，例如「明天 14:30 开会」。"},
    };
    for (const Row& row : rows) EXPECT_EQ(appointment(row.message), row.expected) << row.message;
}

TEST(ScheduleReading, RoutinesRunWhenTheUserMeans) {
    const std::vector<Row> rows = {
        {"每天晚上差不多10点提醒我吃药", "22:00 提醒我吃药"},
        {"每天早上差五分九点提醒我打卡", "08:55 提醒我打卡"},
        {"每天晚上提醒我10点睡觉", "agent"},  // the evening stands apart from the hour
        {"每周一早上开例会，讲三点：进度、风险、计划", "agent"},
        {"每周一早上9点开例会，讲三点：进度、风险、计划", "09:00 2 讲三点：进度、风险、计划"},
        // The weekend, given and taken away.
        {"周末每天上午10点整理一下行业新闻", "10:00 1,7 行业新闻"},
        {"每周末上午10点整理周报", "10:00 1,7 整理周报"},
        {"每天早上8点提醒我打卡，周末不用", "08:00 2,3,4,5,6 提醒我打卡"},
        // What a routine cannot hold goes to the agent as written.
        {"每月最后一个工作日下午5点汇总报销单", "agent"},
        {"每天早上6点和晚上6点提醒我吃药", "agent"},
        {"每天早上9点提醒我打卡，节假日除外", "agent"},
        {"每两周周一上午10点开会", "agent"},
        // The midnight that ends a day runs on the next one.
        {"每周五晚上12点备份数据库", "00:00 7 备份数据库"},
        {"每个工作日晚上12点备份数据库", "00:00 3,4,5,6,7 备份数据库"},
        {"每周六晚上12点备份数据库", "00:00 1 备份数据库"},
        // As before.
        {"每天晚上12点备份数据库", "00:00 备份数据库"},
        {"每周五晚上11点备份数据库", "23:00 6 备份数据库"},
        {"每天晚上10点提醒我吃药", "22:00 提醒我吃药"},
        {"每天早上9点整理周一的会议纪要", "09:00 整理周一的会议纪要"},
    };
    for (const Row& row : rows) EXPECT_EQ(routine(row.message), row.expected) << row.message;
}

}  // namespace
}  // namespace brivel
