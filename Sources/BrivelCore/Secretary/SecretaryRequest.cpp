/*
 * Settles a message to the secretary with regular expressions and calendar arithmetic. `read`
 * takes a mention off the front, answers agenda questions, cuts the text at separators and sorts
 * the pieces into preparations, personal parts and other parts. From the one part it keeps, it
 * takes a date through `resolve`, then at most one clock time, and what is left becomes the title.
 * The order of the checks decides the outcome: the early ones can still hand the message over by
 * returning none, while the late ones only ask a question back. The pattern table is shared and
 * fixed once built.
 */
#include "BrivelCore/Secretary/SecretaryRequest.hpp"

#include <algorithm>
#include <vector>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/ClockTime.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"

namespace brivel {

namespace {

// The phrase patterns of the reading.
struct Patterns {
    Regex recordVerb{"(?:帮我|替我|给我)?(?:记一下|记下|记录一下|记录|记个|记上|加个|新增|添加|记到|加入|放进|写进|排个|安排一下|安排个|安排一个|安排一场)"};
    Regex event{"开会|会议|例会|周会|早会|有个会|有场会|会谈|会晤|面试|面谈|会面|见面|见客户|出差|行程|航班|高铁|飞机|飞往|飞到|去机场|看牙|复诊|体检|约会|接机|拜访|日历|日程|个人待办"};
    // Catches outings that name no event: a person, a time word or a digit directly before a verb
    // of going, so "明天去上海" matches through "明天去".
    Regex going{R"((?:我|明天|今天|后天|早上|下午|上午|晚上|点|半|\d)\s*(?:要)?(?:去|飞|见|约))"};
    Regex date{R"(今天|今日|今晚|今早|明天|明早|明晚|明日|大后天|后天|(?:下下|下|本|这)?(?:周|星期|礼拜)[一二三四五六日天]|(?:\d{4}年)?\d{1,2}月\d{1,2}[日号]?|\d{4}[-\/]\d{1,2}[-\/]\d{1,2})"};
    // Linear: "整" closes a time only where it does not begin "整理", which `times` checks.
    Regex time{R"((凌晨|早上|早晨|上午|中午|下午|傍晚|晚上)?\s*(?:\d+\s*[:：]\s*\d+|[\d零一二两三四五六七八九十]+\s*[点點](?:钟|整)?(?:半|一刻|三刻|[\d零一二两三四五六七八九十]+分?)?))"};
    // Anchored at both ends, so the whole message has to be the question: "明天的会议" asks for the
    // agenda, "明天的会议改到三点" does not.
    Regex agendaQuestion{R"(^(?:(?:帮我|请)?(?:看看|查看|查一下|查查|看下|看一下))?(?:我的?)?(?:今天|今日|明天|后天|(?:下下|下|本|这)?(?:周|星期|礼拜)[一二三四五六日天])(?:我的?|的)?(?:有(?:什么|哪些)?|还有什么|有哪些)?(?:个人)?(?:日程|行程|会议|安排|待办|会)(?:是什么|有哪些|吗)?[？?。]?$)"};
    Regex arrangeForMe{"(?:帮我|给我)(?:约|安排)"};
    Regex preparation{R"(^(?:(?:请|再|并|并且|顺便|提前|让秘书|秘书|帮我|替我|给我|做好|做一下)\s*)*(?:准备|备好|列出议程|拟个议程|拟一份议程|整理会前))"};
    // A comma cuts only before one of the listed openings. These stand in a look-ahead and so stay
    // with the next piece: "明天三点开会，帮我准备材料" gives "明天三点开会" and "帮我准备材料".
    Regex separator{R"([；;。\n]+|[，,]?\s*(?:同时|另外|然后)|[，,]\s*(?=(?:再)?(?:让|请|叫|帮我|记一下|记下|安排财务|安排销售|安排市场|准备|提前|顺便|并|秘书|(?:市场|财务|销售|研发|采购)(?:整理|核算|调研|评估|分析|联系|跟进|负责|询价)))|(?:并且|并)(?=帮我准备|准备))"};
    Regex routineWord{"每天|每日|每周|每个工作日|定时任务"};
    // Wider than `routineWord`, with forms such as "每个星期". That one hands a message without a
    // personal part over; this one is asked once a personal part is known or required.
    Regex recurring{"每天|每日|每周|每个?工作日|每个?星期|定时任务"};
    Regex personalMarker{"个人|我的日历|我的日程"};
    Regex unsupported{R"([@＠]|\/find|取消|删掉|删除|不要记|不用记|别记|改到|改成|改为|改期|推迟|提前到|提醒我|闹钟|发邀请)"};
    Regex workOrder{"^(?:再)?(?:请|让|叫|安排|财务|销售|市场|采购|研发|产品|技术|HR|帮我分析|帮我整理|帮我写)"};
    Regex cancel{"(?:取消|不要|不用|别|暂不)(?:再|帮我|给我)?(?:安排|记录|记下|添加|新增)"};
    Regex delegation{"(?:让|请|安排|叫)(?:财务|销售|市场|采购|研发|产品|技术|HR)|[，,](?:市场|采购|财务|销售|研发)"};
    // Tested on the matched clock text alone, so `$` is the end of the time: "14:5" is refused for
    // its single minute digit, "14:05" is not.
    Regex malformedTime{R"(\d{3}[:：点]|[:：]\s*(?:\d$|\d{3})|[点點]\d{3})"};
    // Every piece is optional, so the match may be empty, and a body without a recording phrase
    // passes unchanged.
    Regex recordPrefix{R"(^\s*(?:请|麻烦)?(?:帮我|替我|给我)?(?:只|仅)?(?:记录一下|记录|记一下|记下|记个|记上|记|加个|新增|添加|记到|加入|放进|写进|排个|安排一下|安排个|安排一个|安排一场|安排)?(?:我的|个人)?(?:日程|日历|行程|待办)?[，,：:\s的]*)"};
    Regex meeting{"会议|开会|例会|周会|早会|有个会|有场会|会谈|会晤|面试|会面|面谈|见客户|见面"};
    Regex trip{"行程|出差|飞|高铁|航班|去|接机|拜访"};
    // Only for the test of personal parts.
    Regex arrangeForMeOnly{"(?:帮我|给我)(?:约|安排)(?!员工|财务|销售|研发|采购|市场)", RegexOptions{.backtracking = true}};
    Regex workWord{"会议纪要|会议记录|会议材料|会议资料|会议总结|会议室|会议通知|会议方案|分析|整理|撰写|汇总|拟定|准备|策划|开发|设计|研究|生成|制作|写一|发送|通知大家|定时任务"};
    Regex noteWord{"(?:记一下|记下|记录|记个|记上|日历|行程|日程)"};
    Regex minutesOfMeeting{"会议纪要|会议记录"};
    Regex ownCalendar{"(?:个人日程|个人行程|我的日程|我的行程|我的日历|个人待办)"};
    Regex departmentOrder{"^(?:请|让|叫|安排)(?:财务|销售|研发|采购|市场|产品|员工)"};
};

// Built on the first call and kept, so the expressions are compiled once for the whole process.
const Patterns& patterns() {
    static const Patterns built;
    return built;
}

// A search the engine cannot finish counts as no match.
bool contains(const Regex& pattern, std::string_view text) {
    try {
        return pattern.contains(text);
    } catch (const RegexSearchError&) {
        return false;
    }
}

// An unfinished search gives an empty list, which `read` treats as no date, no time or no
// separator.
std::vector<RegexMatch> matches(const Regex& pattern, std::string_view text) {
    try {
        return pattern.allMatches(text);
    } catch (const RegexSearchError&) {
        return {};
    }
}

// The clock times of a text. A time that ends in the "整" of "整理" ends before it: no minute can
// follow the "整", so that is the match a look-ahead for "理" would give. Counted points
// ("谈两点：价格和交期") are no time; after a period word (group 1) an hour is one whatever
// follows it ("下午3点：评审").
std::vector<RegexMatch> times(std::string_view text) {
    std::vector<RegexMatch> found = matches(patterns().time, text);
    constexpr std::string_view whole = "整", arrange = "理";
    for (RegexMatch& match : found) {
        // "三点整理资料" first matches as "三点整"; since "理" follows, the end moves back by the bytes of
        // "整" and leaves "三点". Group 1 is carried over because the filter below still asks for the
        // period word.
        if (match.text().ends_with(whole) && text.substr(match.end()).starts_with(arrange))
            match = RegexMatch(text, {Text::Range{match.start(), match.end() - whole.size()}, match.range(1)});
    }
    // Runs after the shortening, because a time cut back to "三点" now ends in "点" and comes under
    // this test too.
    std::erase_if(found, [&](const RegexMatch& match) {
        return !match.range(1) && (match.text().ends_with("点") || match.text().ends_with("點")) &&
               ClockTime::countsPoints(text.substr(match.end()));
    });
    return found;
}

// Decides whether one part belongs on the user's own calendar. An explicit request to record
// counts first, then words for the own calendar, and last a bare date with an event or an outing,
// as in "明天去机场".
bool personal(std::string_view part) {
    const Patterns& p = patterns();
    const bool asked = contains(p.recordVerb, part) || contains(p.arrangeForMeOnly, part);
    const bool work = contains(p.workWord, part);
    const bool dated = contains(p.date, part);
    if (asked && (dated || contains(p.event, part))) {
        if (!work) return true;
        // A work word does not outweigh a request to note something: "记一下明天准备会议材料" is personal.
        // Minutes of a meeting are the exception, being work even when "记录" appears.
        if (contains(p.noteWord, part) && !contains(p.minutesOfMeeting, part)) return true;
    }
    const bool own = contains(p.ownCalendar, part);
    // From here a work word alone makes the part work, and an own-calendar word makes it personal
    // even without a date.
    if (work || own) return own;
    if (!dated) return false;
    if (contains(p.departmentOrder, part)) return false;
    if (contains(p.event, part)) return true;
    return contains(p.going, part);
}

SecretaryRequest clarify(std::string_view question) { return {SecretaryRequest::Clarify{std::string(question)}}; }

// The start of that day, when the year, month and day name a day that exists.
std::optional<Date> validDay(int year, int month, int day, const Calendar& calendar) {
    const DateComponents wanted{year, month, day, 0, 0, 0};
    const std::optional<Date> built = calendar.date(wanted);
    if (!built) return std::nullopt;
    // The date is read back and compared because a calendar may carry an impossible day into the
    // next month; 2月30日 returning as a day in March is refused.
    const DateComponents found = calendar.components(*built);
    if (found.year != year || found.month != month || found.day != day) return std::nullopt;
    return calendar.startOfDay(*built);
}

}  // namespace

// Expects a word found by the date pattern. `today` must be the start of a day: it is returned as
// it stands, and at the end it is compared with other day starts.
std::optional<Date> SecretaryRequest::resolve(std::string_view text, Date today, const Calendar& calendar) {
    if (text.starts_with("今")) return today;
    if (text.starts_with("明")) return calendar.addingDays(today, 1);
    if (text == "后天") return calendar.addingDays(today, 2);
    if (text == "大后天") return calendar.addingDays(today, 3);

    const bool weekWord = text.find("周") != std::string_view::npos || text.find("星期") != std::string_view::npos ||
                          text.find("礼拜") != std::string_view::npos;
    if (weekWord) {
        static const std::vector<std::string> weekdays = Text::characters("一二三四五六日天");
        const std::vector<std::string> characters = Text::characters(text);
        const auto found = characters.empty() ? weekdays.end()
                                               : std::find(weekdays.begin(), weekdays.end(), characters.back());
        if (found != weekdays.end()) {
            // "日" stands at 6 and "天" at 7 in the list; both mean Sunday, so the index is capped
            // at 6.
            const int target = std::min(int(found - weekdays.begin()), 6);
            // Brings the calendar's weekday, counted from Sunday as 1, to the list's order from
            // Monday as 0: Monday gives (2 + 5) % 7 = 0, Sunday (1 + 5) % 7 = 6.
            const int current = (calendar.weekday(today) + 5) % 7;
            const int delta = target - current;
            int days = delta;
            // "下下" has to be tested before "下", which it also starts with. On a Thursday "周二" has
            // a delta of 1 - 3 = -2: bare it moves on to 5 days ahead, "本周二" stays at -2, "下周二" is
            // 5 and "下下周二" 12.
            if (text.starts_with("下下")) {
                days = delta + 14;
            } else if (text.starts_with("下")) {
                days = delta + 7;
            } else if (delta < 0 && !text.starts_with("本") && !text.starts_with("这")) {
                days = delta + 7;
            }
            return calendar.addingDays(today, days);
        }
    }

    std::vector<int> numbers;
    std::string run;
    const auto close = [&] {
        if (run.empty()) return;
        const auto value = ClockTime::typedNumber(run);
        // The bound is checked before narrowing to int. A run that does not read adds no number,
        // so the count below no longer fits a full date.
        if (value && *value <= 100000) numbers.push_back(int(*value));
        run.clear();
    };
    for (const char32_t c : Text::codePoints(text)) {
        if (c >= U'0' && c <= U'9') {
            run += char(c);
        } else if (Text::isNumber(c)) {
            run += Text::utf8(c);  // full-width digits read as ASCII ones; a run with digits of another script does not read
        } else {
            close();
        }
    }
    // Ends a run that reaches the end of the text, such as the last 5 of "2025-3-5".
    close();

    // With a year written the day is taken as it stands, even when it is past.
    if (numbers.size() == 3) return validDay(numbers[0], numbers[1], numbers[2], calendar);
    if (numbers.size() != 2) return std::nullopt;
    // Without a year the user means the coming such day: a day already past this year is next
    // year's (a 29 February the next year that has one).
    const int year = calendar.components(today).year;
    // A day that this year does not have, such as 4月31日, ends here. 29 February is let through
    // because a later year may have it.
    if (!validDay(year, numbers[0], numbers[1], calendar) && !(numbers[0] == 2 && numbers[1] == 29)) return std::nullopt;
    // Eight years is the longest gap between leap years: after 29 February 2096 the next one is in
    // 2104, since 2100 has none.
    for (int later = 0; later <= 8; ++later) {
        const std::optional<Date> day = validDay(year + later, numbers[0], numbers[1], calendar);
        if (day && *day >= today) return day;
    }
    return std::nullopt;
}

std::optional<SecretaryRequest> SecretaryRequest::read(std::string_view message, bool personalOnly,
                                                       const Role& secretary, Date now, const Calendar& calendar) {
    const Patterns& p = patterns();
    std::string text = Text::trimmed(message);
    if (text.empty()) return std::nullopt;

    // Only `mention` is needed here, so the roster and the rest stay empty and just the secretary
    // is given.
    const SecretaryRouter router({}, std::nullopt, {}, {}, {}, {}, std::nullopt, {}, secretary);
    if (const auto mention = router.mention(text)) {
        text = mention->body;
    } else if (!personalOnly && (text.starts_with("@") || text.starts_with("＠") || text.starts_with("/"))) {
        // An opening @ or / that gave no mention is handed over; with `personalOnly` the reading
        // goes on instead.
        return std::nullopt;
    }

    // The length is measured after the mention is gone and before the text is split. A long
    // message gets a question only if it looks meant for the calendar.
    if (Text::characterCount(text) > 6000) {
        if (personalOnly || (contains(p.recordVerb, text) && contains(p.event, text))) return clarify(splitQuestion);
        return std::nullopt;
    }
    if (!personalOnly && !contains(p.event, text) && !contains(p.recordVerb, text) && !contains(p.agendaQuestion, text) &&
        !contains(p.going, text) && !contains(p.arrangeForMe, text))
        return std::nullopt;

    const Date today = calendar.startOfDay(now);

    // Comes before the splitting because the pattern spans the whole message. If the date does not
    // resolve, the message is read on as a possible appointment.
    if (contains(p.agendaQuestion, text)) {
        const std::vector<RegexMatch> dates = matches(p.date, text);
        if (!dates.empty()) {
            if (const auto day = resolve(dates.front().text(), today, calendar)) return SecretaryRequest{Show{*day}};
        }
    }

    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Drops empty pieces, so doubled or trailing separators leave nothing behind.
    const auto keep = [&](std::string_view piece) {
        std::string trimmed = Text::trimmed(piece);
        if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
    };
    for (const RegexMatch& cut : matches(p.separator, text)) {
        keep(std::string_view(text).substr(from, cut.start() - from));
        from = cut.end();
    }
    keep(std::string_view(text).substr(from));

    std::vector<std::string> preparations;
    for (const std::string& piece : pieces) {
        // A preparation with a date of its own stays a candidate, since it may be an appointment
        // itself.
        if (contains(p.preparation, piece) && !contains(p.date, piece)) preparations.push_back(piece);
    }
    std::vector<std::string> candidates;
    for (const std::string& piece : pieces) {
        if (std::find(preparations.begin(), preparations.end(), piece) == preparations.end()) candidates.push_back(piece);
    }
    std::vector<std::string> personals;
    for (const std::string& part : candidates) {
        if (personal(part)) personals.push_back(part);
    }

    if (personals.empty() && !personalOnly) {
        if (contains(p.routineWord, text)) return std::nullopt;
        // The split can part a date from its event: in "明天；开会" neither piece is personal, but the
        // whole text is, so the user is asked rather than the message handed over.
        if (personal(text)) return clarify(splitQuestion);
        return std::nullopt;
    }
    if (contains(p.recurring, text)) {
        if (personalOnly || contains(p.recordVerb, text) || contains(p.personalMarker, text))
            return clarify(singleOccasionQuestion);
        return std::nullopt;
    }
    if (personals.size() > 1) return clarify(oneItemQuestion);
    if (contains(p.unsupported, text)) return clarify(noReminderQuestion);

    // Without a personal part, which only `personalOnly` lets through, the sole candidate is read,
    // otherwise the whole text. In that case several candidates all differ from it, land in
    // `others` and bring the split question.
    const std::string part = !personals.empty() ? personals.front() : candidates.size() == 1 ? candidates.front() : text;
    std::vector<std::string> others;
    for (const std::string& candidate : candidates) {
        if (candidate != part) others.push_back(candidate);
    }
    if (!others.empty()) {
        if (personalOnly) return clarify(splitQuestion);
        for (const std::string& other : others) {
            // A leftover part passes only as a plain work order. "让财务核算报价" does; one with a date,
            // an event or a recording verb might be a second appointment.
            if (!contains(p.workOrder, other) || contains(p.event, other) || contains(p.recordVerb, other) ||
                contains(p.date, other))
                return clarify(splitQuestion);
        }
    }
    if (contains(p.cancel, text)) return clarify(splitQuestion);
    if (contains(p.delegation, part)) return clarify(splitQuestion);

    const std::vector<RegexMatch> dates = matches(p.date, part);
    // No date and two dates are refused alike; "明天或后天" leaves the day open.
    if (dates.size() != 1) return clarify(dateQuestion);
    const std::string_view dateText = dates.front().text();
    const std::optional<Date> day = resolve(dateText, today, calendar);
    if (!day) return clarify(dateQuestion);

    // A clock time after 「今晚」 or 「明早」 is read in the right half of the day.
    const std::string replacement = dateText.ends_with("晚") ? "晚上" : dateText.ends_with("早") ? "早上" : " ";
    // The date word is replaced rather than just cut out: "今晚8点吃饭" becomes "晚上8点吃饭", and elsewhere
    // a blank keeps the text on both sides apart.
    std::string body = part.substr(0, dates.front().start()) + replacement + part.substr(dates.front().end());

    std::optional<Date> due = day;
    std::optional<std::int64_t> minute;
    const std::vector<RegexMatch> clocks = times(body);
    if (!clocks.empty()) {
        const RegexMatch& written = clocks.front();
        // Two times, as in "三点到五点", are refused because only one start can be stored.
        if (clocks.size() != 1 || contains(p.malformedTime, written.text())) return clarify(startTimeQuestion);
        // The time must read whole where it stands: minutes that do not read ("三点五", "3点2楼")
        // and an evening word apart from the hour ("下午跟客户三点") are no start time to guess at.
        // What it reads around the match ("下午大概三点", "差五分十点", "3点 30分") goes with it.
        const auto time = ClockTime::first(body);
        if (!time || time->range.start > written.start() || time->range.end < written.end())
            return clarify(startTimeQuestion);
        minute = time->minute;
        if (time->nextDay) due = calendar.addingDays(*day, 1);
        // Cuts by the range of the full reading, which covers at least the matched time, so no
        // remnant of it gets into the title.
        body = body.substr(0, time->range.start) + body.substr(time->range.end);
    }

    std::string title;
    try {
        const auto prefix = p.recordPrefix.firstMatch(body);
        title = prefix ? body.substr(prefix->end()) : body;
    } catch (const RegexSearchError&) {
        title = body;  // no prefix is removed from a text the engine cannot read
    }
    title = Text::trimming(title, [](char32_t c) { return Text::isWhitespaceOrLineBreak(c) || Text::isPunctuation(c); });
    // A text of only a date and a time, such as "明天下午三点", leaves no title and is sent back.
    if (title.empty()) return clarify(dateQuestion);

    Todo todo(title, now, *due);
    todo.due = *due;
    // Meeting is tested before trip, so "去上海开会" counts as a meeting. The test uses the whole part,
    // since the title has already lost words.
    todo.personalKind = contains(p.meeting, part) ? Todo::PersonalKind::meeting
                        : contains(p.trip, part)  ? Todo::PersonalKind::trip
                                                  : Todo::PersonalKind::task;
    if (!preparations.empty()) todo.preparationRequest = Text::joined(preparations, "，");
    todo.minute = minute;

    std::optional<std::string> work;
    if (!others.empty()) work = Text::joined(others, "；");
    // "明天下午三点见客户，让财务核算报价" ends here with the title "见客户", the kind meeting and "让财务核算报价" as work.
    return SecretaryRequest{Record{std::move(todo), std::move(work)}};
}

}  // namespace brivel
