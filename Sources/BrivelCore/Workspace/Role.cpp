/*
 * Derives how a role is named and which duty it has, and supplies the built-in sample and
 * secretary roles. Duty and short name both start from a hyphenated title such as "销售-小王"; without
 * one, the duty is worked out from the department and job words, and the short name is cut with
 * the help of that duty. Secretaries all come from one helper, and decoding resolves a plain
 * string against the sample list.
 */
#include "BrivelCore/Workspace/Role.hpp"

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"

#include <array>

namespace brivel {

namespace {

struct TitlePieces {
    std::string head;
    std::string tail;
};

// A title such as "销售-小王": split once at the first hyphen that follows some text (a leading
// hyphen is skipped), when both pieces are non-empty and the head has 1 to 4 characters.
std::optional<TitlePieces> dutyPieces(const std::string& title) {
    // "-销售-小王" gives "销售" and "小王". Later hyphens stay in the tail, so "销售-小-王" gives "小-王".
    const std::size_t start = title.find_first_not_of('-');
    if (start == std::string::npos) return std::nullopt;
    const std::size_t hyphen = title.find('-', start);
    if (hyphen == std::string::npos || hyphen + 1 == title.size()) return std::nullopt;
    TitlePieces pieces{title.substr(start, hyphen - start), title.substr(hyphen + 1)};
    // Counted in characters, since "销售" alone is six bytes in UTF-8. A title with a longer head,
    // such as "Alpha-1", is not split at all.
    if (Text::characterCount(pieces.head) > 4) return std::nullopt;
    return pieces;
}

// The duties of the `other` department, each with the job words that tell it, tested in order.
struct DutyWords {
    std::string_view duty;
    std::array<std::string_view, 3> words;
};

// The first match wins, so a text naming both "采购" and "财务" counts as "采购".
constexpr std::array<DutyWords, 3> otherDuties = {{
    {"销售", {"销售", "成交", "客户开发"}},
    {"采购", {"采购", "询价", "供应商"}},
    {"财务", {"财务", "会计", "记账"}},
}};

// The index is stored where secretaryRole stores its avatar number.
Role sampleRole(std::int64_t index, std::string rawValue, std::string title, std::string responsibility,
                std::vector<std::string> keywords) {
    return Role{std::move(rawValue), std::move(title), std::move(responsibility), std::move(keywords), index, std::nullopt};
}

// Shared by all secretaries built here; duty() knows them by it, whatever name they carry as
// title.
constexpr std::string_view secretaryRawValue = "secretary";
constexpr std::string_view secretaryResponsibility = "秘书";

Role secretaryRole(std::string title, std::int64_t avatar) {
    return Role{std::string(secretaryRawValue), std::move(title), std::string(secretaryResponsibility), {}, avatar,
                std::nullopt};
}

}  // namespace

// A set unit wins over the guess. The blanks keep words of neighbouring fields from running
// together.
Department Role::department() const {
    if (unit) return *unit;
    std::string text = title + " " + responsibility;
    for (const auto& keyword : keywords) text += " " + keyword;
    return inferDepartment(text);
}

std::vector<std::string> Role::callNames() const {
    if (title == responsibility) return {title};
    return {title, responsibility};
}

std::string Role::duty() const {
    // Tested first, because a secretary's title is a free name that could otherwise be read as a
    // duty.
    if (rawValue == secretaryRawValue) return "秘书";
    if (const auto pieces = dutyPieces(title)) {
        for (const std::string_view word : {"产品", "研发", "市场", "销售", "采购", "财务", "HR"}) {
            // A known word inside the head replaces it, so "销售部-小王" gives "销售" and "hr-小王" gives
            // "HR". An unknown head such as "客服" is returned as it stands.
            if (Text::containsIgnoringCase(pieces->head, word)) return std::string(word);
        }
        return pieces->head;
    }
    // Settled before the department, as none of the steps below yields "产品".
    if (title == "产品" || title.starts_with(productManagerTitle)) return "产品";
    switch (department()) {
        case Department::hr: return "HR";
        case Department::engineering: return "研发";
        case Department::marketing: return "市场";
        case Department::other: break;
    }
    // Keywords help to find the department but are not searched here.
    const std::string text = title + responsibility;
    for (const auto& [duty, words] : otherDuties) {
        for (const auto word : words) {
            if (text.find(word) != std::string::npos) return std::string(duty);
        }
    }
    return "成员";
}

std::string Role::shortName() const {
    if (auto pieces = dutyPieces(title)) return std::move(pieces->tail);
    const std::string word = duty();
    const std::size_t dutyLength = Text::characterCount(word);
    // When the duty is "销售", the title "销售小王" loses its first two characters and leaves "小王". A
    // title that is only the duty word stays whole, so the result is not empty.
    if (title.starts_with(word) && dutyLength < Text::characterCount(title)) {
        // The bare job title holds no personal name, so cutting it would leave just a fragment of
        // the job.
        if (title == productManagerTitle) return title;
        return Text::characterSubstring(title, dutyLength, std::string::npos);
    }
    return title;
}

const Role& Role::secretary() {
    static const Role role = secretaryRole("秘书", 5);
    return role;
}

Role Role::secretary(std::string_view name, std::int64_t avatar) {
    // The avatar is checked before the name, so with both wrong the avatar's error is the one
    // thrown.
    if (!EmployeeAvatar::supports(avatar)) throw ClientError(std::string(EmployeeAvatar::unknown));
    // Trimmed and composed before counting, so equivalent spellings of a name are stored as the
    // same text.
    std::string normalised = Text::nfc(Text::trimmed(name));
    const std::size_t length = Text::characterCount(normalised);
    bool acceptable = length >= 1 && length <= 24;
    for (const char32_t character : Text::codePoints(normalised)) {
        // Stops at the first refused character; otherwise a later good one would set the flag back
        // to true.
        if (!acceptable) break;
        acceptable = !Text::isControl(character) && std::u32string_view(U"@＠,，:：;；").find(character) == std::u32string_view::npos;
    }
    if (!acceptable) throw ClientError("姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。");
    return secretaryRole(std::move(normalised), avatar);
}

const Role& Role::firstSecretary() {
    static const Role role = secretaryRole("小秘", EmployeeAvatar::chikorita);
    return role;
}

// Built once at the first call and shared by reference. The number of each entry equals its place
// in the list.
const std::vector<Role>& Role::allCases() {
    static const std::vector<Role> roles = {
        sampleRole(0, "probe", "Probe", "回归测试", {"回归", "识别", "感知", "probe"}),
        sampleRole(1, "bench", "Bench", "构建检查", {"构建", "工作站"}),
        sampleRole(2, "rover", "Rover", "机器人联调", {"联调", "机器人"}),
        sampleRole(3, "relay", "Relay", "通信检查", {"通信", "总线"}),
        sampleRole(4, "grip", "Grip", "动作验证", {"夹爪"}),
        sampleRole(5, "checkup", "Checkup", "设备巡检", {"自检", "巡检"}),
        sampleRole(6, "tutor", "Tutor", "训练评估", {"掉点", "训练指标", "训练日志", "模型评估", "tutor"}),
        sampleRole(7, "hub", "Hub", "服务维护", {"中心服务"}),
        sampleRole(8, "forge", "Forge", "模型训练", {"forge", "模型训练", "训练任务", "训练进度", "检查点"}),
        sampleRole(9, "sieve", "Sieve", "数据清洗", {"清洗", "数据集", "预处理"}),
        sampleRole(10, "tether", "Tether", "连接检查", {"ssh", "连接", "网络", "连通"}),
        sampleRole(11, "parcel", "Parcel", "版本打包", {"打包", "发布", "版本包"}),
    };
    return roles;
}

// These accessors go by place, so moving or inserting an entry in allCases makes them return
// another role without any error.
const Role& Role::probe() { return allCases()[0]; }
const Role& Role::bench() { return allCases()[1]; }
const Role& Role::rover() { return allCases()[2]; }
const Role& Role::relay() { return allCases()[3]; }
const Role& Role::grip() { return allCases()[4]; }
const Role& Role::checkup() { return allCases()[5]; }
const Role& Role::tutor() { return allCases()[6]; }
const Role& Role::hub() { return allCases()[7]; }
const Role& Role::forge() { return allCases()[8]; }
const Role& Role::sieve() { return allCases()[9]; }
const Role& Role::tether() { return allCases()[10]; }
const Role& Role::parcel() { return allCases()[11]; }

void fromJson(const Json& json, Role& role) {
    // A string such as "forge" stands for the whole sample role, which is copied so that the
    // shared list stays unchanged. Other strings go on to the field decoder, as objects do; that
    // includes "secretary", which is not in the list.
    if (json.isString()) {
        for (const auto& sample : Role::allCases()) {
            if (sample.rawValue == json.stringValue()) {
                role = sample;
                return;
            }
        }
    }
    decodeFields(json, role);
}

}  // namespace brivel
