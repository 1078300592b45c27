#include "BrivelCore/Secretary/RoutineRequest.hpp"

#include <algorithm>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"

namespace brivel {

namespace {

std::optional<int> digit(std::string_view character) {
    static constexpr std::string_view table[] = {"零", "一", "二", "两", "三", "四", "五", "六", "七", "八", "九"};
    static constexpr int values[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (character == table[i]) return values[i];
    }
    return std::nullopt;
}

// A numeral in ASCII or full-width digits or Chinese ("十五", "二十三").
std::optional<std::int64_t> number(std::string_view text) {
    if (const auto value = RoutineRequest::typedNumber(text)) return value;
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = text.find("十", from);
        pieces.push_back(text.substr(from, found == std::string_view::npos ? std::string_view::npos : found - from));
        if (found == std::string_view::npos) break;
        from = found + std::string_view("十").size();
    }
    if (pieces.size() == 1) {
        const std::vector<std::string> characters = Text::characters(text);
        if (characters.size() != 1) return std::nullopt;
        return digit(characters.front());
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto first = [](std::string_view piece, int empty) -> std::optional<int> {
        if (piece.empty()) return empty;
        return digit(Text::characters(piece).front());
    };
    const auto tens = first(pieces[0], 1);
    const auto ones = first(pieces[1], 0);
    if (!tens || !ones) return std::nullopt;
    return *tens * 10 + *ones;
}

bool evening(std::string_view period) {
    return period == "下午" || period == "傍晚" || period == "晚上" || period == "每晚";
}

// The common end of both clock forms. Twelve or zero o'clock at night means the midnight that
// ends the day, twelve in the small hours the one that begins it, and the noon period reaches
// into the afternoon: nobody meets at 中午四点 in the small hours (16:00).
std::optional<RoutineRequest::Time> minuteOfDay(std::string_view period, std::int64_t hour, std::int64_t minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    const bool night = period == "晚上" || period == "每晚";
    if ((hour == 12 || hour == 0) && night) return RoutineRequest::Time{minute, true};
    if (hour == 12 && period == "凌晨") {
        hour = 0;
    } else if (evening(period) && hour < 12) {
        hour += 12;
    } else if (period == "中午" && hour < 6) {
        hour += 12;
    }
    return RoutineRequest::Time{hour * 60 + minute, false};
}

}  // namespace

std::optional<std::int64_t> RoutineRequest::typedNumber(std::string_view digits) {
    return routing::wholeNumber(Text::widthFolded(digits));
}

std::optional<std::int64_t> RoutineRequest::clock(std::string_view text) {
    const auto found = time(text);
    if (!found) return std::nullopt;
    return found->minute;
}

std::optional<RoutineRequest::Time> RoutineRequest::time(std::string_view text) {
    // Without a period word a time starts at a run of blanks, never inside one (the same first
    // match as a start anywhere), so a long run costs one pass, not one per blank.
    static const Regex colon(R"((?:(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|每早|每晚)|(?<!\s))\s*(\d{1,2})\s*[:：]\s*(\d{2})(?!\d))", RegexOptions{.backtracking = true});
    // "整" closes a time only when it does not begin "整理".
    static const Regex point(
        R"((?:(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|每早|每晚)|(?<!\s))\s*(\d{1,2}|[零一二两三四五六七八九十]{1,3})\s*[点點])"
        R"((?![^，。\s]{0,2}(?:建议|意见|内容|要求|想法))(钟|整(?!理))?\s*)"
        R"((半|一刻|三刻|(?:\d{1,2}|[零一二三四五六七八九十]{1,3})(?=\s*分))?)", RegexOptions{.backtracking = true});
    try {
        if (const auto match = colon.firstMatch(text)) {
            const auto hour = typedNumber(match->text(2));
            const auto minute = typedNumber(match->text(3));
            if (!hour || !minute) return std::nullopt;
            return minuteOfDay(match->text(1), *hour, *minute);
        }
        const auto match = point.firstMatch(text);
        if (!match) return std::nullopt;
        const std::string_view period = match->text(1);
        const std::string_view hourText = match->text(2);
        const std::string_view minuteText = match->text(4);
        if (hourText == "一" && period.empty() && !match->range(4) && !match->range(3)) return std::nullopt;
        const auto hour = number(hourText);
        if (!hour) return std::nullopt;
        std::int64_t minute = 0;
        if (match->range(4)) {
            if (minuteText == "半") {
                minute = 30;
            } else if (minuteText == "一刻") {
                minute = 15;
            } else if (minuteText == "三刻") {
                minute = 45;
            } else if (const auto value = number(minuteText)) {
                minute = *value;
            } else {
                return std::nullopt;
            }
        }
        return minuteOfDay(period, *hour, minute);
    } catch (const RegexSearchError&) {
        return std::nullopt;  // a search the engine could not finish finds no time
    }
}

std::string RoutineRequest::titleOf(std::string_view text) {
    static const Regex quoted(R"([「“"]([^」”"]{2,20})[」”"])");
    if (const auto match = quoted.firstMatch(text)) return std::string(match->text(1));

    static const Regex cuts(R"([，。；！？\n\r\x{2028}\x{2029}\x{0B}\x{0C}\x{85},;!?])");
    static const std::vector<Regex> cleaners = [] {
        std::vector<Regex> list;
        list.emplace_back(R"(@\S+\s*)");
        // "整" belongs to the time only where it does not begin "整理".
        list.emplace_back(R"((?:(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上)|(?<!\s))\s*(\d{1,2}\s*[:：]\s*\d{2}|[\d零一二两三四五六七八九十]{1,3}\s*点(钟|整(?!理)|半|一刻|三刻|[\d零一二三四五六七八九十]{1,3}分)?))", RegexOptions{.backtracking = true});
        list.emplace_back(
            R"(每(天|日|早|晚|个?工作日|个?(周|星期|礼拜)[一二三四五六日天]((、|和|跟|及|周|星期|礼拜)*[一二三四五六日天])*)(都|的)?|工作日|以后|定时(的|地)?|(设|建|加)(置|定|一)?个?.{0,2}任务)");
        list.emplace_back(R"(^\s*(你这样|你)?\s*(让|请|叫|派|安排)\S{1,8}?(?=给|帮|做|准备|整理|汇总|检查|搜|收|生成|写|出|查|看|\s|$))");
        list.emplace_back(R"((给|帮|替)(我|我们|公司))");
        list.emplace_back(R"((准备|整理|汇总|生成|搜集|收集|检查|写|做|出|发|查|看)?(一下|一份|一个|一篇))");
        return list;
    }();
    static const Regex dropped(R"([/:\\「」“”"])");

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

    static const Regex daily(R"(每[天日](?!任务)|天天|每早|每晚|每个?(早上|上午|中午|下午|晚上))", RegexOptions{.backtracking = true});
    static const Regex workday(R"((每个?)?工作日)");
    static const Regex weekly(
        R"(每个?(?:周|星期|礼拜)([一二三四五六日天](?:(?:\s|、|和|跟|,|，|及|周|星期|礼拜)*[一二三四五六日天](?![个份篇点十次样家天]))*))", RegexOptions{.backtracking = true});
    static const Regex explicitMarker(R"(定时任务|每日任务|每天任务|定时(的|地|给|帮|让|做|执行|发|提醒|整理|准备))");
    static const Regex ask(R"((给我|帮我|帮忙|替我|提醒|让|叫|派|安排|准备|整理|汇总|检查|搜集|收集|生成|写一|做一|发一|出一|看一下|查一))");
    static const Regex question(R"(([？?]|吗|呢|怎么样|多少|为什么)\s*$)");
    static const Regex polite(R"((可以|能|能不能|可不可以|行)吗?\s*[？?]?\s*$)");
    static const Regex cancel(R"((取消|删除|删掉|停掉|暂停|修改|关掉|不要|别再).{0,12}(定时|每日任务|每天))");
    static const Regex evening(R"(每晚|晚上)");
    static const Regex web(
        R"(联网|上网|网上|搜索|新闻|行业|财报|上市公司|公告|竞品|竞争对手|行情|政策|论文|公开资料|热点|(?i)(news|reddit|github|twitter|youtube))");
    static const Regex folder(R"((?:^|(?<=[\s:：到在「“"']))(~/|/Users/)[^\s，。；,;」”"']*)", RegexOptions{.backtracking = true});

    try {
        const bool isDaily = daily.contains(text);
        const bool isWorkday = workday.contains(text);
        const std::optional<RegexMatch> week = weekly.firstMatch(text);
        const bool isExplicit = explicitMarker.contains(text);
        const std::optional<std::int64_t> time = clock(text);
        if (!isDaily && !isWorkday && !week && !(isExplicit && time)) return std::nullopt;

        const bool asked = question.contains(text) && !polite.contains(text);
        if (!isExplicit && (asked || (!time && !ask.contains(text)))) return std::nullopt;
        if (cancel.contains(text)) return std::nullopt;

        RoutineRequest request;
        if (time) {
            request.at = *time;
            request.guessed = false;
        } else if (evening.contains(text)) {
            request.at = 1200;
        } else if (text.find("下午") != std::string::npos) {
            request.at = 840;
        } else if (text.find("中午") != std::string::npos) {
            request.at = 720;
        }

        if (week) {
            static constexpr std::pair<std::string_view, std::int64_t> numbers[] = {
                {"日", 1}, {"天", 1}, {"一", 2}, {"二", 3}, {"三", 4}, {"四", 5}, {"五", 6}, {"六", 7}};
            for (const std::string& character : Text::characters(week->text(1))) {
                for (const auto& [name, value] : numbers) {
                    if (character == name && std::find(request.days.begin(), request.days.end(), value) == request.days.end())
                        request.days.push_back(value);
                }
            }
            std::sort(request.days.begin(), request.days.end());
        } else if (isWorkday) {
            request.days = {2, 3, 4, 5, 6};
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
