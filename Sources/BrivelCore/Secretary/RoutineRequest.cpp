#include "BrivelCore/Secretary/RoutineRequest.hpp"

#include <algorithm>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/ClockTime.hpp"

namespace brivel {

namespace {

// The weekdays a schedule names: a list ("一三五", "二、周四", "六日") whose items may be ranges
// ("一到五", "一至周五", "一~五"). A later weekday directly followed by a counter or a time ends
// the list, so 「每周一三点」 names Monday only and 「每周一到五点」 no range.
const std::string& weekdays() {
    static const std::string day = "[一二三四五六日天](?![个份篇点十次样家天])";
    static const std::string range = R"((?:\s*(?:到|至|~|～|-|－)\s*(?:周|星期|礼拜)?)" + day + ")?";
    static const std::string list =
        "[一二三四五六日天]" + range + R"((?:(?:\s|、|和|跟|,|，|及|周|星期|礼拜)*)" + day + range + ")*";
    return list;
}

constexpr std::string_view dailyWords = "每[天日](?!任务)|天天|每早|每晚|每个?(?:早上|上午|中午|下午|晚上)";

// Weekdays written without "每" right before the daily word, as in 「周一到周五每天」 or
// 「周一至周五，每天」: the days of a routine, as 「每周一到周五」 names them. Group 1 holds the
// weekdays. Each phrase is matched once and what follows it tested where it ends, so the time
// stays linear in the text.
std::vector<RegexMatch> weekdaysBeforeDaily(std::string_view text) {
    static const Regex named("(?:周|星期|礼拜)(" + weekdays() + ")", RegexOptions{.backtracking = true});
    static const Regex dailyNext("^[\\s，,]*(?:" + std::string(dailyWords) + ")", RegexOptions{.backtracking = true});
    std::vector<RegexMatch> found;
    for (RegexMatch& match : named.allMatches(text)) {
        const std::string_view before = text.substr(0, match.start());
        if (before.ends_with("每") || before.ends_with("每个")) continue;  // 「每周一」 names its own days
        if (dailyNext.contains(text.substr(match.end()))) found.push_back(std::move(match));
    }
    return found;
}

// The weekend as the days of a routine: 「每周末」, or 「周末」 right before the daily word
// (「周末每天」). 「周末不用」 and the like take it away instead.
const Regex& weekendOn() {
    static const Regex pattern("每个?周末|周末(?=[\\s，,]*(?:" + std::string(dailyWords) + "))", RegexOptions{.backtracking = true});
    return pattern;
}

const Regex& weekendOff() {
    static const Regex pattern(R"((?:周末|双休日?)(?:都|也)?(?:不用|不要|除外|休息|不做|不必|别)|除了?周末(?:以外|之外)?)");
    return pattern;
}

// The weekday numbers (1 = Sunday … 7 = Saturday) that a list of weekdays names, ascending.
std::vector<std::int64_t> daysNamed(std::string_view list) {
    static const std::vector<std::string> mondayFirst = Text::characters("一二三四五六日");
    std::vector<bool> named(7, false);
    std::optional<std::size_t> last;
    bool range = false;
    for (const std::string& character : Text::characters(list)) {
        const std::string day = character == "天" ? "日" : character;
        const auto found = std::find(mondayFirst.begin(), mondayFirst.end(), day);
        if (found == mondayFirst.end()) {
            if (std::string_view("到至~～-－").find(character) != std::string_view::npos) range = true;
            continue;
        }
        const std::size_t index = std::size_t(found - mondayFirst.begin());
        // A range runs forward through the week: 「周五到周一」 is Friday to Monday.
        for (std::size_t each = range && last ? *last : index; each != index;) {
            each = (each + 1) % 7;
            named[each] = true;
        }
        named[index] = true;
        last = index;
        range = false;
    }
    std::vector<std::int64_t> days;
    for (std::size_t index = 0; index < 7; ++index) {
        if (named[index]) days.push_back(std::int64_t((index + 1) % 7 + 1));
    }
    std::sort(days.begin(), days.end());
    return days;
}

}  // namespace

std::string RoutineRequest::titleOf(std::string_view text) {
    static const Regex quoted(R"([「“"]([^」”"]{2,20})[」”"])");
    if (const auto match = quoted.firstMatch(text)) return std::string(match->text(1));

    static const Regex cuts(R"([，。；！？\n\r\x{2028}\x{2029}\x{0B}\x{0C}\x{85},;!?])");
    // Cleaned out of each piece in this order; the times go between the mentions and the rest.
    static const Regex mentions(R"(@\S+\s*)");
    static const std::vector<Regex> cleaners = [] {
        std::vector<Regex> list;
        list.emplace_back("每(天|日|早|晚|个?工作日|个?(周|星期|礼拜)" + weekdays() +
                              R"()(都|的)?|工作日|以后|定时(的|地)?|(设|建|加)(置|定|一)?个?.{0,2}任务)",
                          RegexOptions{.backtracking = true});
        list.emplace_back(R"(^\s*(你这样|你)?\s*(让|请|叫|派|安排)\S{1,8}?(?=给|帮|做|准备|整理|汇总|检查|搜|收|生成|写|出|查|看|\s|$))");
        list.emplace_back(R"((给|帮|替)(我|我们|公司))");
        list.emplace_back(R"((准备|整理|汇总|生成|搜集|收集|检查|写|做|出|发|查|看)?(一下|一份|一个|一篇))");
        return list;
    }();
    static const Regex dropped(R"([/:\\「」“”"])");

    // Weekdays before the daily word and the weekend given or taken away are schedule words
    // too, wherever a cut falls.
    std::vector<RegexMatch> schedule = weekdaysBeforeDaily(text);
    for (const Regex* weekend : {&weekendOn(), &weekendOff()}) {
        std::vector<RegexMatch> found = weekend->allMatches(text);
        schedule.insert(schedule.end(), found.begin(), found.end());
    }
    std::sort(schedule.begin(), schedule.end(), [](const RegexMatch& a, const RegexMatch& b) { return a.start() < b.start(); });
    std::string unscheduled;
    std::size_t kept = 0;
    for (const RegexMatch& named : schedule) {
        if (named.start() < kept) continue;
        unscheduled += text.substr(kept, named.start() - kept);
        kept = named.end();
    }
    unscheduled += text.substr(kept);
    text = unscheduled;

    std::vector<std::string> pieces;
    std::size_t from = 0;
    std::vector<RegexMatch> separators;
    try {
        separators = cuts.allMatches(text);
    } catch (const RegexSearchError&) {
        separators.clear();  // an uncut text is still one piece
    }
    for (const RegexMatch& separator : separators) {
        pieces.emplace_back(text.substr(from, separator.start() - from));
        from = separator.end();
    }
    pieces.emplace_back(text.substr(from));

    std::optional<std::string> chosen;
    std::string longest;
    std::size_t longestCount = 0;
    for (std::string piece : pieces) {
        piece = ClockTime::removed(mentions.replacingAll(piece, ""));
        for (const Regex& cleaner : cleaners) piece = cleaner.replacingAll(piece, "");
        piece = Text::trimmed(dropped.replacingAll(piece, ""));
        const std::size_t count = Text::characterCount(piece);
        if (count >= 4) {
            chosen = piece;
            break;
        }
        if (count > longestCount) {
            longestCount = count;
            longest = piece;
        }
    }
    const std::string result = chosen ? *chosen : longest;
    if (Text::characterCount(result) < 2) return std::string(Routine::untitled);
    return Text::trimmed(Text::characterPrefix(result, 18));
}

std::optional<RoutineRequest> RoutineRequest::read(std::string_view input) {
    const std::string text = Text::trimmed(input);
    if (Text::characterCount(text) > 6000) return std::nullopt;

    static const Regex daily(std::string(dailyWords), RegexOptions{.backtracking = true});
    static const Regex workday(R"((每个?)?工作日)");
    static const Regex weekly("每个?(?:周|星期|礼拜)(" + weekdays() + ")", RegexOptions{.backtracking = true});
    static const Regex explicitMarker(R"(定时任务|每日任务|每天任务|定时(的|地|给|帮|让|做|执行|发|提醒|整理|准备))");
    static const Regex ask(R"((给我|帮我|帮忙|替我|提醒|让|叫|派|安排|准备|整理|汇总|检查|搜集|收集|生成|写一|做一|发一|出一|看一下|查一))");
    static const Regex question(R"(([？?]|吗|呢|怎么样|多少|为什么)\s*$)");
    static const Regex polite(R"((可以|能|能不能|可不可以|行)吗?\s*[？?]?\s*$)");
    static const Regex cancel(R"((取消|删除|删掉|停掉|暂停|修改|关掉|不要|别再).{0,12}(定时|每日任务|每天))");
    static const Regex evening(R"(每晚|晚上)");
    static const Regex web(
        R"(联网|上网|网上|搜索|新闻|行业|财报|上市公司|公告|竞品|竞争对手|行情|政策|论文|公开资料|热点|(?i)(news|reddit|github|twitter|youtube))");
    static const Regex folder(R"((?:^|(?<=[\s:：到在「“"']))(~/|/Users/)[^\s，。；,;」”"']*)", RegexOptions{.backtracking = true});

    // What one start a day on fixed weekdays cannot hold: months, seasons and years, every few
    // days or weeks, holidays, several times a day. Such a request goes to the agent as written.
    static const Regex unheld(
        R"(每个?月|每季度?|每年|每隔|隔天|隔周|单周|双周|节假日|法定假日|每[两二三四五六七八九十\d]+个?(?:天|日|周|星期|礼拜|月)|(?:每天|一天|每日)[两二三四五六七八九十\d]+次)");
    static const Regex joining(R"(^\s*(?:和|跟|与|及|、|，|,|还有|以及|或者?)\s*$)");

    try {
        const bool isDaily = daily.contains(text);
        const bool isWorkday = workday.contains(text);
        std::optional<RegexMatch> week = weekly.firstMatch(text);
        if (!week && isDaily) {
            std::vector<RegexMatch> named = weekdaysBeforeDaily(text);
            if (!named.empty()) week = std::move(named.front());
        }
        const bool weekend = weekendOn().contains(text);
        const bool isExplicit = explicitMarker.contains(text);
        const ClockReading reading = ClockTime::read(text);
        const std::optional<ClockTime>& time = reading.time;
        if (!isDaily && !isWorkday && !week && !weekend && !(isExplicit && time)) return std::nullopt;
        if (unheld.contains(text)) return std::nullopt;
        // A time written so that it does not read is no time to guess at.
        if (reading.written && !time) return std::nullopt;
        if (time) {
            const std::string_view rest = std::string_view(text).substr(reading.range.end);
            const ClockReading second = ClockTime::read(rest);
            if (second.written && joining.contains(rest.substr(0, second.range.start))) return std::nullopt;
        }

        const bool asked = question.contains(text) && !polite.contains(text);
        if (!isExplicit && (asked || (!time && !ask.contains(text)))) return std::nullopt;
        if (cancel.contains(text)) return std::nullopt;

        RoutineRequest request;
        if (time) {
            request.at = time->minute;
            request.guessed = false;
        } else if (evening.contains(text)) {
            request.at = 1200;
        } else if (text.find("下午") != std::string::npos) {
            request.at = 840;
        } else if (text.find("中午") != std::string::npos) {
            request.at = 720;
        }

        if (week) {
            request.days = daysNamed(week->text(1));
        } else if (weekend) {
            request.days = {1, 7};
        } else if (isWorkday) {
            request.days = {2, 3, 4, 5, 6};
        }
        if (weekendOff().contains(text)) {
            if (request.days.empty()) request.days = {2, 3, 4, 5, 6};
            std::erase_if(request.days, [](std::int64_t day) { return day == 1 || day == 7; });
            if (request.days.empty()) return std::nullopt;  // the weekend given and taken away
        }
        // The midnight that ends a listed day starts the day after it.
        if (time && time->nextDay) {
            for (std::int64_t& day : request.days) day = day % 7 + 1;
            std::sort(request.days.begin(), request.days.end());
        }

        request.web = web.contains(text);
        if (const auto path = folder.firstMatch(text)) {
            std::string found(path->text());
            if (found.starts_with("~")) found = (Paths::home() / found.substr(2)).string();
            request.folder = std::move(found);
        }
        request.title = titleOf(text);
        return request;
    } catch (const RegexSearchError&) {
        return std::nullopt;  // a text the patterns cannot finish reading is not taken locally
    }
}

}  // namespace brivel
