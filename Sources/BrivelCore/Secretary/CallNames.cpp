#include "BrivelCore/Secretary/CallNames.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"

namespace brivel::routing {

namespace {

bool isASCIIWord(char32_t c) { return c < 0x80 && (std::isalnum(int(c)) != 0 || c == U'_'); }

bool isIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// ASCII letters folded alone, so that every byte keeps its place.
std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lowered;
}

// Words that make a name before them part of a phrase rather than the one spoken to.
constexpr std::array<std::string_view, 7> joining = {"的", "之", "们", "和", "与", "及", "或"};

// Characters that begin a new word after a name: particles, pronouns and the verbs people give
// a member. A character that may just as well go on a name (明, 东, 书) is not among them; the
// time words it begins are listed whole below.
constexpr std::string_view actingCharacters =
    "地得了着过在跟同把被给让叫对向从替帮为也都就再先又还才能可会要想该需已没不别是有吗呢吧啊呀哈嗯哦说你我他她您"
    "这那去来做写查看发改报算问找盯催跑修收拿打填审签排通告讲讨开负确联安派准整汇核统提交处检测回拟出弄搞记备"
    "录传贴放删加更调推拉复比评试学研设规计主接申买卖订约定决选用等管抓配带送答批顺赶尽务";

constexpr std::array<std::string_view, 41> actingWords = {
    "今天", "今晚", "今早", "今日", "明天", "明早", "明晚", "明日", "后天", "前天", "昨天", "早上", "早点", "晚上",
    "晚点", "中午", "下午", "下周", "下个", "下次", "下班", "上午", "上周", "上班", "本周", "本月", "每天", "每周",
    "周一", "周二", "周三", "周四", "周五", "周六", "周日", "周末", "月底", "一起", "一下", "一会", "马上",
};

}  // namespace

std::vector<std::string> calledBy(const Role& member) {
    std::vector<std::string> names;
    auto add = [&](std::string name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    add(member.title);
    const std::string shortName = member.shortName();
    add(shortName);
    // A three-character Chinese name is a family name and a given name, by which one is called too.
    const std::u32string points = Text::codePoints(shortName);
    if (points.size() == 3 && std::all_of(points.begin(), points.end(), isIdeograph)) add(Text::utf8(points.substr(1)));
    return names;
}

After after(std::string_view text, std::size_t end, bool ascii) {
    const std::string_view rest = text.substr(end);
    if (rest.empty()) return After::acting;
    const char32_t next = firstCodePoint(rest);
    if (ascii && isASCIIWord(next)) return After::nothing;
    for (std::string_view word : joining) {
        if (rest.starts_with(word)) return After::joined;
    }
    if (next == U'、') return After::joined;
    if (ascii || !isIdeograph(next)) return After::acting;  // a mark, a blank, an emoji, a Latin word
    if (actingCharacters.find(Text::utf8(next)) != std::string_view::npos) return After::acting;
    if (std::any_of(actingWords.begin(), actingWords.end(), [&](std::string_view word) { return rest.starts_with(word); }))
        return After::acting;
    return After::nothing;
}

bool beginsWithName(std::string_view text, std::string_view name) {
    return text.size() >= name.size() && asciiLowered(text.substr(0, name.size())) == asciiLowered(name);
}

bool namesAsWord(std::string_view text, std::string_view name) {
    if (name.empty()) return false;
    const bool asciiStart = isASCIIWord(firstCodePoint(name));
    const bool asciiEnd = isASCIIWord(lastCodePoint(name));
    const std::string haystack = asciiLowered(text), needle = asciiLowered(name);
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        if (asciiStart && at > 0 && isASCIIWord(lastCodePoint(text.substr(0, at)))) continue;
        if (after(text, at + name.size(), asciiEnd) != After::nothing) return true;
    }
    return false;
}

}  // namespace brivel::routing
