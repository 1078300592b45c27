#include "BrivelCore/Routines/Routine.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// A zone change this long after the last start lets the routine run again, whatever the day key.
constexpr double restAfterZoneChange = 36000;

// Whole hours east of UTC, truncated toward zero (+05:30 gives 5).
std::int64_t offsetHours(const Calendar& calendar, Date date) { return calendar.timeZone().secondsFromGMT(date) / 3600; }

bool blankOrLonger(const std::string& text, std::size_t limit) {
    return Text::trimmed(text).empty() || Text::characterCount(text) > limit;
}

}  // namespace

void Routine::validate() const {
    if (blankOrLonger(title, 40)) throw ClientError("请给每日任务起个名字，不超过 40 字。");
    if (blankOrLonger(task, 6000)) throw ClientError("请写清每天要做什么，不超过 6000 字。");
    if (!member) throw ClientError("请选择由谁来做。");
    if (at < 0 || at > 1439) throw ClientError("时间不对，请重新选择。");
    if (std::any_of(days.begin(), days.end(), [](std::int64_t day) { return day < 1 || day > 7; }))
        throw ClientError("请重新选择星期。");
    if (!folder.starts_with("/") || folder == "/") throw ClientError("请选择存放结果的文件夹。");
}

std::string Routine::time() const {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(at / 60),
                  static_cast<long long>(at % 60));
    return text;
}

std::string Routine::rhythm() const {
    static const std::vector<std::int64_t> workdays = {2, 3, 4, 5, 6};
    if (days.empty() || days.size() == 7) return "每天";
    if (days == workdays) return "工作日";
    static constexpr std::string_view names[] = {"日", "一", "二", "三", "四", "五", "六"};
    // Unvalidated entries outside 1 to 7 are shown as their number.
    const auto name = [](std::int64_t day) {
        return day >= 1 && day <= 7 ? std::string(names[day - 1]) : std::to_string(day);
    };
    std::vector<std::int64_t> ordered;
    std::copy_if(days.begin(), days.end(), std::back_inserter(ordered), [](std::int64_t day) { return day != 1; });
    std::copy_if(days.begin(), days.end(), std::back_inserter(ordered), [](std::int64_t day) { return day == 1; });
    std::string text = "每周";
    for (std::size_t i = 0; i < ordered.size(); ++i) text += (i == 0 ? "" : "、") + name(ordered[i]);
    return text;
}

std::string Routine::shelf(std::string_view title) {
    std::u32string name = Text::codePoints(title);
    for (char32_t& character : name) {
        if (character == U'/' || character == U':' || character == U'\\' || Text::isControl(character)) character = U'-';
    }
    std::string cleaned = Text::trimming(Text::utf8(name), U" .");
    if (cleaned.empty()) cleaned = "每日任务";
    return (Paths::documents() / "Brivel资料" / cleaned).string();
}

std::string Routine::dayKey(Date date, const Calendar& calendar) { return calendar.dayKey(date); }

bool Routine::due(Date now, const Calendar& calendar) const {
    if (paused || run) return false;
    if (retry) return now >= *retry;
    bool markHolds = true;
    // A start recorded under another offset than the zone has now was made in another zone (the
    // device travelled): the day key of the old zone says little here, so a rest since that start
    // takes its place. When the zone itself had the recorded offset at that start, the difference
    // is the zone's own daylight-saving change and the day key still holds; a change day must not
    // bring back a routine that already ran.
    if (began && offset && *offset != offsetHours(calendar, now) && *offset != offsetHours(calendar, *began)) {
        if (now.timeIntervalSinceReferenceDate - began->timeIntervalSinceReferenceDate < restAfterZoneChange) return false;
        markHolds = false;
    }
    if (markHolds && day && *day == Routine::dayKey(now, calendar)) return false;
    if (!days.empty() && std::find(days.begin(), days.end(), calendar.weekday(now)) == days.end()) return false;
    const DateComponents components = calendar.components(now);
    return components.hour * 60 + components.minute >= at;
}

void Routine::settle(Date now, const Calendar& calendar) {
    Routine unmarked = *this;
    unmarked.day.reset();
    if (!unmarked.due(now, calendar)) return;
    day = Routine::dayKey(now, calendar);
    // The mark is a day key of this zone. Without this, a later offset change would let the rest
    // since the last start override the mark and run the routine on a day marked done.
    offset.reset();
}

void Routine::again(Date now) {
    const std::int64_t next = tries.value_or(0) + 1;
    if (next > 2) {
        tries.reset();
        retry.reset();
        return;
    }
    tries = next;
    retry = now.adding(next == 1 ? 600 : 1800);
}

Json toJson(const Routine& routine) {
    return JsonObjectEncoder()
        .field("id", routine.id)
        .field("title", routine.title)
        .field("task", routine.task)
        .field("member", routine.member)
        .field("at", routine.at)
        .field("days", routine.days)
        .field("web", routine.web)
        .field("folder", routine.folder)
        .field("paused", routine.paused)
        .field("day", routine.day)
        .field("run", routine.run)
        .field("file", routine.file)
        .field("fileDay", routine.fileDay)
        .field("problem", routine.problem)
        .field("began", routine.began)
        .field("offset", routine.offset)
        .field("since", routine.since)
        .field("tries", routine.tries)
        .field("retry", routine.retry)
        .take();
}

void fromJson(const Json& json, Routine& routine) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", routine.id);
    decoder.required("title", routine.title);
    decoder.required("task", routine.task);
    decoder.optional("member", routine.member);
    decoder.required("at", routine.at);
    decoder.required("days", routine.days);
    decoder.required("web", routine.web);
    decoder.required("folder", routine.folder);
    decoder.required("paused", routine.paused);
    decoder.optional("day", routine.day);
    decoder.optional("run", routine.run);
    decoder.optional("file", routine.file);
    decoder.optional("fileDay", routine.fileDay);
    decoder.optional("problem", routine.problem);
    decoder.optional("began", routine.began);
    decoder.optional("offset", routine.offset);
    decoder.optional("since", routine.since);
    decoder.optional("tries", routine.tries);
    decoder.optional("retry", routine.retry);
}

}  // namespace brivel
