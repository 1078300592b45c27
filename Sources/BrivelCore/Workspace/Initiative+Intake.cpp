/*
 * Decides how an initiative begins: from a chat message that asks for one, from an imported text
 * file, or directly from a goal. requestedGoal() only recognises a request and hands back its
 * text, while importedGoal() also checks size, encoding, length and duplicates. Both return plain
 * text, and it is the constructor that trims it, enforces the length and lays out the first steps.
 * Refusals meant for the user are thrown as ClientError, whereas an ordinary message simply yields
 * nothing.
 */
#include <algorithm>
#include <array>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

namespace {

constexpr std::string_view goalRefusal = "请用一两句话写清想做什么、给谁用。";
constexpr std::string_view fileRefusal = "请选择 32 KB 以内的 UTF-8 文本。";
constexpr std::size_t fileLimit = 32768;

// Counts characters, not bytes: five Chinese characters pass although they take 15 bytes in UTF-8.
// Both ends, 5 and 2000, are allowed.
bool validGoalLength(std::string_view goal) {
    const std::size_t count = Text::characterCount(goal);
    return count >= 5 && count <= 2000;
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != text.npos; });
}

// Matched as substrings anywhere in the message, so one 如果 or 如何 vetoes it even beside a clear
// start phrase.
constexpr std::array<std::string_view, 17> refusalWords{"不要", "别立", "暂不", "不需要", "先不", "不用",
                                                        "只讨论", "如何", "怎么", "是否", "能否", "为什么",
                                                        "假设", "如果", "取消", "暂停", "停止"};
constexpr std::array<std::string_view, 8> startPhrases{"立一个项目", "立个项目", "创建项目", "新建项目",
                                                       "启动项目",   "发起项目", "立项",     "拉起项目"};
constexpr std::array<std::string_view, 8> organisingWords{"组织", "分配", "安排", "分工",
                                                          "牵头", "协调", "协作", "带队"};
constexpr std::array<std::string_view, 4> buildingWords{"技术", "研发", "开发", "写代码"};
constexpr std::array<std::string_view, 4> promotionWords{"市场", "宣发", "宣传", "推广"};

// The intake steps: every standard work but the two execution checks added later.
std::vector<Initiative::Step> intakeSteps() {
    std::vector<Initiative::Step> steps;
    for (const Initiative::Work& work : Initiative::Work::standard()) {
        // Without a step these two stay out of running(), which lists only works that have one.
        if (work.kind == Initiative::Work::Kind::purchaseCheck || work.kind == Initiative::Work::Kind::actualCost)
            continue;
        steps.push_back(freshStep(work));
    }
    return steps;
}

}  // namespace

Initiative::Initiative(std::string_view goal, Date created, std::optional<std::string> ownerID,
                       std::optional<UUID> sourceRun, bool publicResearch)
    : created(created), ownerID(std::move(ownerID)), sourceRun(sourceRun), goal(Text::trimmed(goal)) {
    // `this->` matters: the parameter of the same name is still the untrimmed text.
    if (!validGoalLength(this->goal)) throw ClientError(std::string(goalRefusal));
    steps = intakeSteps();
    if (publicResearch) this->publicResearch = true;
}

std::optional<std::string> Initiative::requestedGoal(std::string_view text) {
    const std::string trimmed = Text::trimmed(text);
    // An explicit prefix skips the question and refusal checks below. The rest may be empty or too
    // short; the constructor's length check catches that.
    for (std::string_view prefix : {std::string_view("立项："), std::string_view("立项:")})
        if (std::string_view(trimmed).starts_with(prefix)) return Text::trimmed(std::string_view(trimmed).substr(prefix.size()));

    // Phrases are searched in a copy without white space, so 立 项 still matches; the caller gets
    // the trimmed original.
    std::string compact;
    for (char32_t c : Text::codePoints(trimmed))
        if (!Text::isWhitespaceOrLineBreak(c)) compact += Text::utf8(c);

    if (compact.find("？") != compact.npos || compact.find('?') != compact.npos) return std::nullopt;
    if (containsAny(compact, refusalWords)) return std::nullopt;
    const bool start = containsAny(compact, startPhrases);
    const bool organising = containsAny(compact, organisingWords);
    const bool building = containsAny(compact, buildingWords);
    const bool promotion = containsAny(compact, promotionWords);
    // Naming both building and promotion needs just one more sign: 组织研发和市场 passes through 组织,
    // while 开发并推广 alone does not.
    if (building && promotion) {
        if (start || organising) return trimmed;
        return std::nullopt;
    }
    if (start && (organising || compact.find("产品导入") != compact.npos)) return trimmed;
    return std::nullopt;
}

std::string Initiative::importedGoal(std::string_view data, const std::vector<Initiative>& existing) {
    // The limit is in bytes and includes a byte order mark.
    if (data.size() > fileLimit || !Text::isValidUTF8(data) || data.find('\0') != data.npos)
        throw ClientError(std::string(fileRefusal));
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Removed before trimming and counting, so the mark never becomes part of the goal.
    if (data.starts_with(byteOrderMark)) data.remove_prefix(byteOrderMark.size());
    std::string goal = Text::trimmed(data);
    if (!validGoalLength(goal)) throw ClientError(std::string(goalRefusal));
    // Text equality in the platform's sense: canonically equivalent spellings are the same goal.
    const std::string normalised = Text::nfc(goal);
    // An é stored as one code point equals e plus a combining accent here. The returned goal keeps
    // its own spelling.
    for (const Initiative& initiative : existing)
        if (Text::nfc(initiative.goal) == normalised) throw ClientError("已有相同项目，请从项目列表查看。");
    return goal;
}

}  // namespace brivel
