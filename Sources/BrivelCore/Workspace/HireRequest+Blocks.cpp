/*
 * Carries a proposed new member between three forms: a labelled text block, a confirmation
 * question and an employee form. fromBlock() cleans and limits each value as it reads it, and
 * question() writes the result back under the same labels. fromQuestion() relies on the two being
 * inverse: it parses a question and accepts it only if writing it again gives the same text. A
 * label or separator changed on one side must therefore change on the other.
 */
#include "BrivelCore/Workspace/HireRequest.hpp"

#include <set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

namespace {

// fromQuestion() matches this text exactly, so after a change, questions written with the old
// wording are no longer recognised.
constexpr std::string_view questionHead = "新成员档案，确认后上岗：";
// Lengths count characters, not bytes; wordCount is how many keywords are kept.
constexpr std::size_t nameLimit = 24;
constexpr std::size_t jobLimit = 1500;
constexpr std::size_t wordLimit = 40;
constexpr std::size_t wordCount = 30;
constexpr std::size_t leadLimit = 24;

// Drops control characters and the listed marks before cutting, so they do not use up the limit:
// "@小明：" becomes "小明". The result may be empty, which makes fromBlock() refuse the block.
std::string cleanName(std::string_view value) {
    static constexpr std::u32string_view removed = U"@＠,，:：;；";
    std::u32string kept;
    for (char32_t c : Text::codePoints(value)) {
        if (Text::isControl(c) || removed.find(c) != std::u32string_view::npos) continue;
        kept.push_back(c);
    }
    return Text::trimmedOfWhitespace(Text::characterPrefix(Text::utf8(kept), nameLimit));
}

// Keeps the first spelling of a word and the order given: "UI、ui、API" yields "UI" and "API". A
// word over the limit is dropped whole, not shortened.
std::vector<std::string> keywords(std::string_view value) {
    std::vector<std::string> words;
    std::set<std::string> seen;  // lower-cased forms
    for (const auto& piece : ReplyBlocks::listItems(value, U"、，,；;")) {
        auto word = Text::trimmedOfWhitespace(piece);
        auto length = Text::characterCount(word);
        if (length < 1 || length > wordLimit) continue;
        if (!seen.insert(Text::lowercased(word)).second) continue;
        words.push_back(std::move(word));
        if (words.size() == wordCount) break;
    }
    return words;
}

// Inverse of label() for the known pictures and robots; a name that matches none falls back to 0.
std::int64_t avatarIndex(std::string_view value) {
    for (const auto& picture : EmployeeAvatar::pokemon) {
        if (picture.label == value) return picture.id;
    }
    for (std::int64_t index = EmployeeAvatar::robots.lower; index < EmployeeAvatar::robots.upper; ++index) {
        if (HireRequest::label(index) == value) return index;
    }
    return 0;
}

std::optional<Engine> engineNamed(std::string_view value) {
    for (Engine engine : allEngines) {
        if (Text::equalsIgnoringCase(rawValue(engine), value)) return engine;
    }
    return std::nullopt;
}

std::optional<Department> departmentNamed(std::string_view value) {
    for (Department department : allDepartments) {
        if (Text::equalsIgnoringCase(rawValue(department), value)) return department;
    }
    return std::nullopt;
}

}  // namespace

// Keys may come in any order, and one given again overwrites the earlier value.
std::optional<HireRequest> HireRequest::fromBlock(std::string_view block) {
    HireRequest request;
    // The handbook is Markdown: the lines after its key are taken as written.
    for (auto& [key, value] : ReplyBlocks::labelLines(Text::lines(block, Text::EmptyLines::omit), "配置文件")) {
        if (key == "姓名") {
            request.name = cleanName(value);
        } else if (key == "职能") {
            request.unit = departmentNamed(value);
        } else if (key == "岗位职责") {
            // Trimmed again after the cut, which may end at a blank: the question must read back.
            request.job = Text::trimmedOfWhitespace(Text::characterPrefix(value, jobLimit));
        } else if (key == "关键词") {
            request.words = keywords(value);
        } else if (key == "头像") {
            request.avatar = avatarIndex(value);
        } else if (key == "AI") {
            request.engine = engineNamed(value).value_or(Engine::codex);
        } else if (key == "备用") {
            request.backup = engineNamed(value);
        } else if (key == "权限") {
            // Write access needs the exact label; any other text gives read-only. The namespace is
            // spelled out because the member label() would hide the free function.
            request.access =
                value == brivel::label(EmployeeAccess::workspaceWrite) ? EmployeeAccess::workspaceWrite : EmployeeAccess::readOnly;
        } else if (key == "上级") {
            // These words all stand for having no lead, so they are not stored as a lead's name.
            if (value.empty() || value == "无" || value == "CEO" || value == "用户") {
                request.lead.reset();
            } else {
                request.lead = Text::trimmedOfWhitespace(Text::characterPrefix(value, leadLimit));
            }
        } else if (key == "配置文件") {
            request.handbook = Text::trimmed(Text::characterPrefix(value, handbookLimit));
        }
    }
    // Checked after the loop, when both engines are known whatever order their lines came in. A
    // backup equal to the main engine counts as none.
    if (request.backup == request.engine) request.backup.reset();
    // Only these three are required; the other members keep their defaults when their lines are
    // left out.
    if (request.name.empty() || request.job.empty() || request.handbook.empty()) return std::nullopt;
    return request;
}

std::optional<HireRequest> HireRequest::fromQuestion(std::string_view question) {
    std::string head = std::string(questionHead) + "\n";
    if (!question.starts_with(head)) return std::nullopt;
    auto request = fromBlock(question.substr(head.size()));
    // Refuses a question that parsing had to alter. With the name "@小明", for example, the request
    // holds "小明", so the rewritten text differs.
    if (!request || request->question() != question) return std::nullopt;
    return request;
}

std::string HireRequest::question() const {
    std::string text(questionHead);
    text += "\n姓名：" + name;
    text += "\n职能：";
    // Must not equal a department's raw value, or a request without a unit would read back with
    // one.
    text += unit ? rawValue(*unit) : "自动识别";
    text += "\n岗位职责：" + job;
    text += "\n关键词：" + ReplyBlocks::listValue(words, "、");
    text += "\n头像：" + label(avatar);
    text += "\nAI：";
    text += rawValue(engine);
    text += "\n备用：";
    text += backup ? rawValue(*backup) : "无";
    text += "\n权限：";
    text += brivel::label(access);
    if (lead) text += "\n上级：" + *lead;
    // Must stay last: the lines after this key are read as part of the handbook, so a label below
    // it would be swallowed.
    text += "\n配置文件：\n" + handbook;
    return text;
}

std::string HireRequest::notice() const { return "「" + name + "」的档案已备好，确认后上岗"; }

EmployeeForm HireRequest::form(const std::string& directory) const {
    EmployeeForm form(std::nullopt, RoleState());
    form.name = name;
    form.unit = unit;
    form.job = job;
    form.words = ReplyBlocks::listValue(words, "，");
    form.avatar = avatar;
    form.setDirectory(directory);
    form.setEngine(engine);
    form.access = access;
    // Cleared first, so the form ends with the proposed backup or with none.
    form.backups.clear();
    // The flag follows the member's own access: true only for workspaceWrite.
    if (backup) form.backups.push_back(BackupEngine{*backup, access == EmployeeAccess::workspaceWrite});
    form.handbook = handbook;
    form.lead = lead;
    return form;
}

// Robots are numbered from one in the text, so an avatar of 4 that is no picture's id reads
// "机器人5".
std::string HireRequest::label(std::int64_t avatar) {
    for (const auto& picture : EmployeeAvatar::pokemon) {
        if (picture.id == avatar) return std::string(picture.label);
    }
    return "机器人" + std::to_string(avatar + 1);
}

// Lists the names avatarIndex() recognises, in the order it tries them. Built once on first call;
// the returned reference stays valid until the program ends.
const std::vector<std::string>& HireRequest::avatarNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& picture : EmployeeAvatar::pokemon) list.emplace_back(picture.label);
        for (std::int64_t index = EmployeeAvatar::robots.lower; index < EmployeeAvatar::robots.upper; ++index) {
            list.push_back(label(index));
        }
        return list;
    }();
    return names;
}

}  // namespace brivel
