/*
 * Reads a proposed capability from a block of labelled lines, checks it, and writes it back as a
 * block or as a question for the user to approve. fromBlock does the parsing and checking and
 * throws a ClientError for the first rule broken; fromQuestion and reading strip the heading and
 * hand it the rest. The labels and separators that block writes must stay readable by fromBlock,
 * since fromQuestion accepts a text only if question() reproduces it exactly. Apart from this,
 * asked judges by wording alone whether a message wants a capability made or changed.
 */
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

#include <algorithm>
#include <set>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

namespace {

// Written by question() and looked for by both readers, so after a change here texts with the
// former heading are no longer recognised.
constexpr std::string_view questionHead = "新岗位能力，同意后启用：";

// A list value: items trimmed, empty items and "无" dropped, and an item equal to an earlier one
// without regard to case dropped.
std::vector<std::string> list(std::string_view value, std::u32string_view separators) {
    std::vector<std::string> items;
    std::set<std::string> seen;  // lower-cased forms
    for (const auto& piece : ReplyBlocks::listItems(value, separators)) {
        auto item = Text::trimmedOfWhitespace(piece);
        if (item.empty() || item == "无") continue;
        // The first spelling stays: "Excel、excel" gives only "Excel".
        if (!seen.insert(Text::lowercased(item)).second) continue;
        items.push_back(std::move(item));
    }
    return items;
}

// Both ends are included.
bool between(std::size_t value, std::size_t lower, std::size_t upper) { return value >= lower && value <= upper; }

std::string internalLabels() {
    std::vector<std::string> labels;
    for (auto effect : allCapabilityEffects) {
        if (!external(effect)) labels.emplace_back(label(effect));
    }
    return ReplyBlocks::listValue(labels, "、");
}

// Carriage return and line feed pairs become line feeds; the ends are trimmed.
std::string normalised(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Drops only a carriage return directly before a line feed; a lone one stays.
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') continue;
        result += text[index];
    }
    return Text::trimmed(result);
}

}  // namespace

CapabilityRequest CapabilityRequest::fromBlock(std::string_view block) {
    static constexpr std::u32string_view listSeparators = U"、，,；;";
    // Needs are split at semicolons only, so one need can hold commas: "客户名单，含电话；报价单" is two
    // needs, not three. The "；" that block() writes between needs has to be in this set.
    static constexpr std::u32string_view needSeparators = U"；;";

    CapabilityRequest request;
    std::vector<std::string> effectLabels;
    // "\r\n" ends two lines: a block body reaches us as written, and its guide keeps such a line
    // as an empty one. The method takes the rest of the block as written, list marks and all.
    const auto lines = Text::lines(block, Text::EmptyLines::keep, Text::CarriageReturnLineFeed::twoBreaks);
    for (ReplyBlocks::LabelLine& line : ReplyBlocks::labelLines(lines, "工作方法")) {
        // A label that matches none of the branches is passed over without an error.
        const std::string& label = line.label;
        std::string& value = line.value;
        if (label == "名称") {
            request.name = std::move(value);
        } else if (label == "岗位") {
            // A duty from the standard list takes the list's spelling whatever its case; any other
            // duty is kept as written.
            auto standard = std::find_if(DataSet::duties.begin(), DataSet::duties.end(),
                                         [&](std::string_view duty) { return Text::equalsIgnoringCase(duty, value); });
            request.duty = standard == DataSet::duties.end() ? std::move(value) : std::string(*standard);
        } else if (label == "用途") {
            request.purpose = std::move(value);
        } else if (label == "作用") {
            effectLabels = list(value, listSeparators);
        } else if (label == "触发词") {
            request.triggers = list(value, listSeparators);
        } else if (label == "需要资料") {
            request.needs = list(value, needSeparators);
        } else if (label == "示例任务") {
            // "无" is what block() writes for a missing example, so it is read back as none.
            if (value.empty() || value == "无") {
                request.example.reset();
            } else {
                request.example = std::move(value);
            }
        } else if (label == "工作方法") {
            request.guide = std::move(value);
        }
    }
    // Effects end up in the order of allCapabilityEffects, not as written. A label that is not in
    // the table is missing from request.effects, so the check further down looks at the labels
    // themselves.
    for (auto effect : allCapabilityEffects) {
        if (std::find(effectLabels.begin(), effectLabels.end(), label(effect)) != effectLabels.end()) {
            request.effects.push_back(effect);
        }
    }

    // Lengths here are counted in characters, not bytes, so the limits hold alike for Chinese and
    // Latin text.
    if (!between(Text::characterCount(request.name), 2, 20)) throw ClientError("名称需要 2 到 20 个字。");
    if (!between(Text::characterCount(request.duty), 1, 12)) throw ClientError("没有写明给哪个岗位。");
    if (!between(Text::characterCount(request.purpose), 1, 200)) {
        throw ClientError("用途需要写一句话，不超过 200 字。");
    }
    // The test for an empty list is needed because all_of is true for no items. A label that is
    // unknown and one that belongs to an external effect are refused alike.
    bool internalOnly = !effectLabels.empty() && std::all_of(effectLabels.begin(), effectLabels.end(), [](const std::string& item) {
        return std::any_of(allCapabilityEffects.begin(), allCapabilityEffects.end(), [&](Capability::Effect effect) {
            return !external(effect) && label(effect) == item;
        });
    });
    if (!internalOnly) {
        throw ClientError("自己加的能力只能 " + internalLabels() +
                          "。联系外人、花钱、操作硬件和读取外部平台需要专门的审批程序。");
    }
    bool triggersFit = between(request.triggers.size(), 1, 12) &&
                       std::all_of(request.triggers.begin(), request.triggers.end(),
                                   [](const std::string& trigger) { return between(Text::characterCount(trigger), 2, 20); });
    if (!triggersFit) throw ClientError("触发词需要 1 到 12 个，每个 2 到 20 个字。");
    // Unlike triggers, needs may be absent altogether.
    bool needsFit = request.needs.size() <= 8 &&
                    std::all_of(request.needs.begin(), request.needs.end(),
                                [](const std::string& need) { return Text::characterCount(need) <= 100; });
    if (!needsFit || (request.example && Text::characterCount(*request.example) > 200)) {
        throw ClientError("需要资料或示例任务太长。");
    }
    // One trigger found in the example is enough, without regard to case. A request without an
    // example skips this check.
    if (request.example && std::none_of(request.triggers.begin(), request.triggers.end(), [&](const std::string& trigger) {
            return Text::containsIgnoringCase(*request.example, trigger);
        })) {
        throw ClientError("示例任务里没有出现触发词，派活时会用不上。");
    }
    // This limit is in bytes. A common Chinese character takes three in UTF-8, hence the
    // approximate count in the message.
    if (request.guide.empty() || request.guide.size() > Capability::guideLimit) {
        throw ClientError("工作方法不能为空，也不能超过约 1300 个汉字。");
    }
    if (request.guide.find("```") != std::string::npos ||
        request.guide.find(Capability::backgroundEnd) != std::string::npos) {
        throw ClientError("工作方法里不能有代码块。");
    }
    // Looks at the block as it came, so text under labels that were passed over is checked too.
    if (SessionCatalog::holdsSecret(block)) throw ClientError("内容里像是有密码或密钥，请去掉。");
    return request;
}

std::optional<CapabilityRequest> CapabilityRequest::fromQuestion(std::string_view question) {
    auto text = normalised(question);
    auto head = std::string(questionHead) + "\n";
    if (!text.starts_with(head)) return std::nullopt;
    try {
        auto request = fromBlock(std::string_view(text).substr(head.size()));
        // Passing the checks is not enough: triggers separated by "，" parse well but are written
        // back with "、", so such a text is not taken for a question. The same goes for effects in
        // another order or an additional label.
        if (request.question() != text) return std::nullopt;
        return request;
    } catch (const ClientError&) {
        // A question whose block no longer passes the checks is no capability question.
        return std::nullopt;
    }
}

CapabilityRequest CapabilityRequest::reading(std::string_view text) {
    auto normal = normalised(text);
    // More lenient than fromQuestion: the heading needs no line feed after it, the text need not
    // match what question() would write, and errors reach the caller with their own message.
    if (!normal.starts_with(questionHead)) throw ClientError("这不是 Brivel 导出的能力文件。");
    return fromBlock(std::string_view(normal).substr(questionHead.size()));
}

bool CapabilityRequest::asked(std::string_view message) {
    static const Regex hiring(R"(招聘|招人|招[一个位]|新成员|新员工|(加|增|添|建)[^，。；\n]{0,8}(员工|成员))");
    static const Regex capability(
        R"((加|增|添|新|写|做|建|创|教|学|改|更新|优化|完善)[^，。；！？\n]{0,24}(能力|技能|工作方法|skill|Skill|SKILL))");
    static const Regex teaching(R"((教会|学会)[^，。；！？\n]{2,})");
    // Hiring is tested first because such messages can match the other patterns as well: "新员工要学技能"
    // is about a new member, yet it contains "学技能".
    if (hiring.contains(message)) return false;
    if (capability.contains(message)) return true;
    // Catches teaching that names no skill or ability, such as "学会做表"; at least two characters
    // must follow within the same clause.
    return teaching.contains(message);
}

std::string CapabilityRequest::question() const { return std::string(questionHead) + "\n" + block(); }

std::string CapabilityRequest::block() const {
    std::vector<std::string> labels;
    for (auto effect : effects) labels.emplace_back(label(effect));
    std::string text = "名称：" + name;
    text += "\n岗位：" + duty;
    text += "\n用途：" + purpose;
    text += "\n作用：" + ReplyBlocks::listValue(labels, "、");
    text += "\n触发词：" + ReplyBlocks::listValue(triggers, "、");
    // An empty list is written as "无", which list() drops again on reading.
    text += "\n需要资料：" + (needs.empty() ? std::string("无") : ReplyBlocks::listValue(needs, "；"));
    text += "\n示例任务：" + example.value_or("无");
    // The guide must come last: fromBlock takes everything after this label as the guide, so a
    // field added below it would be read as part of the method.
    text += "\n工作方法：\n" + guide;
    return text;
}

std::string CapabilityRequest::notice() const { return "「" + name + "」能力已写好，同意后" + duty + "岗位就能用"; }

}  // namespace brivel
