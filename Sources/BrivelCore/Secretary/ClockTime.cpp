#include "BrivelCore/Secretary/ClockTime.hpp"

#include <algorithm>
#include <vector>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"

namespace brivel {

namespace {

// A period word, and the short words that may stand between it and the hour ("下午大概三点",
// "晚上差不多10点", "下午的话三点"): group 1 is the period.
const std::string periodWord =
    R"((凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|每早|每晚)(?:\s*(?:大概|大约|约莫|约|估计|差不多|的话)){0,2})";

// Without a period word a time starts at a run of blanks, never inside one (the same first match
// as a start anywhere), so a long run costs one pass, not one per blank. The bare lead keeps an
// empty group 1, so that a time reads alike with either lead.
const std::string bareStart = R"(()(?<!\s)\s*)";

// What makes "两点" or "三点" a count of points rather than a time: a colon, a list that counts
// on, or a counting noun after it ("谈两点：价格和交期", "两点，一是价格", "三点注意事项").
const std::string countedPoints =
    R"(\s*[：:]|\s*[，,]\s*(?:一是|一个是|第一|首先|其一)|[^，。\s]{0,2}(?:建议|意见|内容|要求|想法|注意事项|事项|原因|问题|要点|方面|理由|好处|看法))";

const Regex& colonForm() {
    static const Regex pattern("(?:" + periodWord + R"(|(?<!\s))\s*(\d{1,2})\s*[:：]\s*(\d{2})(?!\d))",
                               RegexOptions{.backtracking = true});
    return pattern;
}

// Groups: 1 period, 2 "一刻" and 3 minutes of "差 … 分" before the hour, 4 hour, 5 "钟" or "整",
// 6 半/一刻/三刻, 7 minutes before "分", 8 minutes without "分". Minutes without "分" are two
// digits or a numeral of tens ("3点30", "九点四十", "三点零五", "3点5"); a lone Chinese digit
// after the hour ("三点五") is no minute, nor is a number that goes on into more digits or counts
// something ("3点2楼", "三点十五个人"). "整" closes a time only when it does not begin "整理".
Regex pointPattern(const std::string& lead, const std::string& afterHour) {
    return Regex(
        lead + R"((?:差\s*(?:(一刻)|(\d{1,2}|[零一二三四五六七八九十]{1,3})\s*分钟?)\s*)?)"
        R"((\d{1,2}|[零一二两三四五六七八九十]{1,3})\s*[点點])" + afterHour + R"((钟|整(?!理))?)"
        R"((?:\s*(?:(半|一刻|三刻)|(\d{1,2}|[零一二三四五六七八九十]{1,3})\s*分)"
        R"(|(\d{1,2}|十[一二三四五六七八九]?|[一二三四五]十[一二三四五六七八九]?|零[一二三四五六七八九]))"
        R"((?![\d零一二两三四五六七八九十个位名人份篇次件条楼层号])))?)",
        RegexOptions{.backtracking = true});
}

// After a period word the hour is a time whatever follows it ("下午三点讨论问题", "下午3点：评审");
// a bare hour is none where it counts points. The two forms never start at one place: one starts
// at a period word, the other at a blank, "差" or a numeral.
const Regex& periodPointForm() {
    static const Regex pattern = pointPattern(periodWord + R"(\s*)", "");
    return pattern;
}

const Regex& barePointForm() {
    static const Regex pattern = pointPattern(bareStart, "(?!" + countedPoints + ")");
    return pattern;
}

std::optional<RegexMatch> firstPointForm(std::string_view text) {
    auto period = periodPointForm().firstMatch(text);
    auto bare = barePointForm().firstMatch(text);
    return bare && (!period || bare->start() < period->start()) ? bare : period;
}

std::optional<int> digit(std::string_view character) {
    static constexpr std::string_view table[] = {"零", "一", "二", "两", "三", "四", "五", "六", "七", "八", "九"};
    static constexpr int values[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (character == table[i]) return values[i];
    }
    return std::nullopt;
}

// A numeral in ASCII or full-width digits or Chinese ("十五", "二十三", "零五").
std::optional<std::int64_t> number(std::string_view text) {
    if (const auto value = ClockTime::typedNumber(text)) return value;
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = text.find("十", from);
        pieces.push_back(text.substr(from, found == std::string_view::npos ? std::string_view::npos : found - from));
        if (found == std::string_view::npos) break;
        from = found + std::string_view("十").size();
    }
    if (pieces.size() == 1) {
        std::vector<std::string> characters = Text::characters(text);
        // "零五" is five written in two places, as minutes are.
        if (characters.size() == 2 && characters.front() == "零") characters.erase(characters.begin());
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

// The common end of both forms. Twelve or zero o'clock at night means the midnight that ends the
// day, twelve in the small hours the one that begins it, and the noon period reaches into the
// afternoon: nobody meets at 中午四点 in the small hours (16:00). `before` minutes are taken off
// the hour ("差五分十点" 9:55), which may move a night's midnight back onto its own day.
std::optional<ClockTime> minuteOfDay(std::string_view period, std::int64_t hour, std::int64_t minute, std::int64_t before,
                                     Text::Range range) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || before < 0 || before > 59) return std::nullopt;
    if (before > 0 && minute > 0) return std::nullopt;  // "差五分十点半" says no one time
    const bool night = period == "晚上" || period == "每晚";
    bool nextDay = false;
    if ((hour == 12 || hour == 0) && night) {
        hour = 0;
        nextDay = true;
    } else if (hour == 12 && period == "凌晨") {
        hour = 0;
    } else if (evening(period) && hour < 12) {
        hour += 12;
    } else if (period == "中午" && hour < 6) {
        hour += 12;
    }
    std::int64_t result = hour * 60 + minute - before;
    if (result < 0) {
        result += 24 * 60;
        if (!nextDay) return std::nullopt;  // before the midnight that begins the day: another day
        nextDay = false;
    }
    return ClockTime{result, nextDay, range};
}

// Whether an afternoon or evening word stands earlier in the clause than the hour at `start`,
// apart from it: "明天下午跟客户三点" may mean 15:00 or 3:00, so no time is read there.
bool periodApart(std::string_view text, std::size_t start) {
    static const Regex shifting("下午|傍晚|晚上|每晚|中午");
    std::u32string clause = Text::codePoints(text.substr(0, start));
    const auto cut = std::find_if(clause.rbegin(), clause.rend(), [](char32_t c) {
        return std::u32string_view(U"，。；;,！？!?\n").find(c) != std::u32string_view::npos;
    });
    clause.erase(clause.begin(), cut.base());
    return shifting.contains(Text::utf8(clause));
}

}  // namespace

std::optional<std::int64_t> ClockTime::typedNumber(std::string_view digits) {
    return routing::wholeNumber(Text::widthFolded(digits));
}

ClockReading ClockTime::read(std::string_view text) {
    try {
        // A colon time, when there is one, stands, read or not.
        if (const auto match = colonForm().firstMatch(text)) {
            const ClockReading unread{std::nullopt, true, *match->range()};
            const auto hour = typedNumber(match->text(2));
            const auto minute = typedNumber(match->text(3));
            if (!hour || !minute || (match->text(1).empty() && periodApart(text, match->start()))) return unread;
            auto time = minuteOfDay(match->text(1), *hour, *minute, 0, *match->range());
            return time ? ClockReading{time, true, *match->range()} : unread;
        }
        const auto match = firstPointForm(text);
        if (!match) return {};
        const std::string_view period = match->text(1);
        const std::string_view hourText = match->text(4);
        const bool minutes = match->range(6) || match->range(7) || match->range(8);
        const bool ahead = match->range(2) || match->range(3);
        // "一点" alone reads as "a little", not one o'clock.
        if (hourText == "一" && period.empty() && !minutes && !ahead && !match->range(5)) return {};
        const ClockReading unread{std::nullopt, true, *match->range()};
        if (period.empty() && periodApart(text, match->start())) return unread;
        const auto hour = number(hourText);
        if (!hour) return unread;
        std::int64_t minute = 0;
        if (const std::string_view word = match->text(6); !word.empty()) {
            minute = word == "半" ? 30 : word == "一刻" ? 15 : 45;
        } else if (minutes) {
            const auto value = number(match->range(7) ? match->text(7) : match->text(8));
            if (!value) return unread;
            minute = *value;
        }
        std::int64_t before = 0;
        if (match->range(2)) {
            before = 15;
        } else if (match->range(3)) {
            const auto value = number(match->text(3));
            if (!value || *value == 0) return unread;
            before = *value;
        }
        auto time = minuteOfDay(period, *hour, minute, before, *match->range());
        return time ? ClockReading{time, true, *match->range()} : unread;
    } catch (const RegexSearchError&) {
        return {};  // a search the engine could not finish finds no time
    }
}

std::optional<ClockTime> ClockTime::first(std::string_view text) { return read(text).time; }

bool ClockTime::countsPoints(std::string_view after) {
    static const Regex counted("^(?:" + countedPoints + ")");
    return counted.contains(after);
}

std::string ClockTime::removed(std::string_view text) {
    return barePointForm().replacingAll(periodPointForm().replacingAll(colonForm().replacingAll(text, ""), ""), "");
}

}  // namespace brivel
