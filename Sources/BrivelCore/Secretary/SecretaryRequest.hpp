#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// What the secretary settles without a model: one personal appointment to propose (with the
// message's work instructions left over), one day of the agenda to show, or one question back.
struct SecretaryRequest {
    struct Record {
        Todo todo;
        std::optional<std::string> work;  // the other parts, joined with "；"
        bool operator==(const Record&) const = default;
    };
    struct Show {
        Date day;  // the start of the day
        bool operator==(const Show&) const = default;
    };
    struct Clarify {
        std::string question;
        bool operator==(const Clarify&) const = default;
    };

    std::variant<Record, Show, Clarify> value;

    // The six questions.
    static constexpr std::string_view splitQuestion = "请把个人安排和工作分开写，每项用分号隔开。还没有记录或发送。";
    static constexpr std::string_view dateQuestion = "请写清一个日期和安排，例如「明天下午三点和客户开会」。";
    static constexpr std::string_view singleOccasionQuestion = "个人日程目前只记单次安排，请指定具体日期。";
    static constexpr std::string_view oneItemQuestion = "请一次记录一项个人安排，便于逐项核对日期和时间。";
    static constexpr std::string_view noReminderQuestion = "这里只新增单次个人日程，不设提醒、不发邀请。请单独写下日期和内容。";
    static constexpr std::string_view startTimeQuestion = "请写清一个开始时间，例如「明天 14:30 开会」。";

    // The local verdict on a message to the secretary; none hands it to the secretary's agent.
    // With `personalOnly` the message is meant for the personal agenda alone, so what would be
    // handed over gets a question instead.
    static std::optional<SecretaryRequest> read(std::string_view message, bool personalOnly, const Role& secretary,
                                                Date now, const Calendar& calendar);

    // The day a date word names ("明天", "下周三", "3月5日", "2025-3-5"), counted from `today`
    // (the start of the current day); none for a date that does not exist. A month and day
    // without a year that have passed this year name the next such day.
    static std::optional<Date> resolve(std::string_view text, Date today, const Calendar& calendar);

    bool operator==(const SecretaryRequest&) const = default;
};

}  // namespace brivel
