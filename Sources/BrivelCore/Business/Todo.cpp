#include "BrivelCore/Business/Todo.hpp"

#include <cstdio>

namespace brivel {

namespace {

std::string clock(std::int64_t minute) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minute / 60),
                  static_cast<long long>(minute % 60));
    return text;
}

}  // namespace

Todo::Todo(std::string text, Date created, std::optional<Date> due) : created(created), text(std::move(text)) {
    if (due) this->due = Calendar::current().startOfDay(*due);
}

bool Todo::isDue(Date date, const Calendar& calendar) const { return due && calendar.isSameDay(*due, date); }

std::string Todo::timeLabel() const {
    if (!minute) return "未定时间";
    std::string label = clock(*minute);
    if (!durationMinutes) return label;
    const std::int64_t end = *minute + *durationMinutes;
    label += "–";
    // Start 1380 plus 120 minutes is 1500, past the last minute 1439, so the end is marked as the
    // next day and 1500 % 1440 = 60 prints as 01:00.
    if (end > 1439) label += "次日 ";
    return label + clock(end % 1440);
}

bool Todo::earlier(const Todo& first, const Todo& second) {
    // 1440 is one past the last minute of a day, so an entry without a start time sorts after
    // 23:59.
    if (first.due == second.due) return first.minute.value_or(1440) < second.minute.value_or(1440);
    if (!first.due) return false;
    if (!second.due) return true;
    return *first.due < *second.due;
}

}  // namespace brivel
