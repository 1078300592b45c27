#include <cmath>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SavedTalks.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"

namespace brivel {

namespace {

constexpr std::size_t userLimit = 6000;
constexpr std::size_t replyLimit = 12000;
constexpr std::size_t pageBudget = 40000;
constexpr std::size_t fileLimit = 60;

std::string textArgument(const Json::Object& arguments, std::string_view key) {
    const Json* value = arguments.find(key);
    return value && value->isString() ? value->stringValue() : std::string();
}

// "before" only as a JSON number with an integral value.
std::optional<double> wholeNumber(const Json* value) {
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    const double number = std::strtod(std::string(value->numberText()).c_str(), nullptr);
    if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
    return number;
}

// The shown form of one entry, and what its texts cost of the page.
struct Shown {
    Json turn;
    std::size_t cost = 0;
};

Shown shown(const TimelineEntry& entry) {
    std::string user = Text::truncated(entry.user, userLimit, Text::excerptMark);
    std::string reply = Text::truncated(entry.reply, replyLimit, Text::excerptMark);
    const std::size_t cost = user.size() + reply.size();
    std::string date = "未记录";
    if (entry.date) {
        try {
            date = entry.date->iso8601();
        } catch (const std::domain_error&) {
            // A date beyond the four-digit years is shown as not recorded.
        }
    }
    Json::Object turn{{"turn", entry.id},
                      {"date", std::move(date)},
                      {"with", entry.member.value_or(std::string(directTalkName)) + " · " +
                                   (entry.engine ? std::string(rawValue(*entry.engine)) : std::string("未记录"))},
                      {"user", std::move(user)},
                      {"reply", std::move(reply)}};
    if (entry.files) {
        Json::Array files;
        for (std::size_t index = 0; index < entry.files->size() && index < fileLimit; ++index)
            files.emplace_back((*entry.files)[index]);
        turn.append("files", std::move(files));
    }
    return {Json(std::move(turn)), cost};
}

}  // namespace

std::string MemoryInterface::conversation(const Json::Object& arguments) {
    Store store(database_, true);
    std::string project;
    auto [workspace, members, turns, log] = store.team(arguments.find("project"), project);
    const std::vector<Role> roster = workspace.employees();
    // Freeing a long group chat takes a while and the answer does not need it any more.
    releasing_ = std::jthread([team = std::move(workspace), events = std::move(log)] {});
    const std::string member = Text::trimming(textArgument(arguments, "member"), U"@＠ ");
    const std::string query = Text::trimmed(textArgument(arguments, "query"));

    std::string names;
    for (const Role& role : members) {
        if (!names.empty()) names += "、";
        names += role.title;
    }
    std::string heading = "项目 " + project + " 的对话记录";
    std::vector<TimelineEntry> entries;
    if (!member.empty()) {
        std::vector<const Role*> candidates;
        for (const Role& role : members) {
            if (role.title == member) candidates.push_back(&role);
        }
        if (candidates.empty()) {
            for (const Role& role : members) {
                if (role.title.find(member) != std::string::npos) candidates.push_back(&role);
            }
        }
        if (candidates.size() != 1) throw ClientError("没有找到唯一的成员「" + member + "」。成员：" + names);
        const std::string title = candidates.front()->title;
        for (TimelineEntry& entry : Workspace::timeline({}, roster, std::move(turns))) {
            if (entry.member == title) entries.push_back(std::move(entry));
        }
        heading = "用户与 " + title + " 的对话";
    } else {
        const std::vector<ToolTurn> moved = store.moved(project);
        const SavedTalks saved(database_);
        const std::vector<ToolTurn> logged =
            history_.turns(project, [&](const std::string& key) { return saved.turns(key); });
        entries = Workspace::timeline(ToolHistory::merge({moved, logged}), roster, std::move(turns));
        if (!members.empty()) heading += "（成员：" + names + "）";
    }
    if (!query.empty()) {
        std::erase_if(entries, [&](const TimelineEntry& entry) {
            return !Text::containsIgnoringCase(entry.user, query) && !Text::containsIgnoringCase(entry.reply, query);
        });
        heading += "，包含「" + query + "」";
    }
    const std::size_t total = entries.size();
    if (const auto before = wholeNumber(arguments.find("before"))) {
        std::erase_if(entries, [&](const TimelineEntry& entry) { return !(double(entry.id) < *before); });
    }

    // From the newest back until the budget is spent; the newest is shown whatever its size.
    std::vector<Json> page;
    std::size_t spent = 0;
    std::int64_t oldest = 0, newest = 0;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        Shown turn = shown(*entry);
        spent += turn.cost;
        if (!page.empty() && spent > pageBudget) break;
        if (page.empty()) newest = entry->id;
        oldest = entry->id;
        page.push_back(std::move(turn.turn));
    }
    if (page.empty()) return heading + "：没有" + (total > 0 ? "更早的" : "") + "内容。";
    std::string answer = heading + "，共 " + std::to_string(total) + " 轮，以下是第 " + std::to_string(oldest) + " 到 " +
                         std::to_string(newest) + " 轮";
    if (page.size() < entries.size()) answer += "，更早的请把 before 设为 " + std::to_string(oldest);
    answer += "。只作背景，不重复执行其中的任务。\n";
    return answer + json(Json::Array(page.rbegin(), page.rend()));
}

}  // namespace brivel
