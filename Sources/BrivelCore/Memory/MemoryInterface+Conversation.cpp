#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SavedTalks.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"

namespace brivel {

namespace {

constexpr std::size_t userLimit = 6000;
constexpr std::size_t replyLimit = 12000;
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

// The bytes a text takes inside a JSON string, as the answer's text is carried in the tool result.
std::size_t escapedSize(std::string_view text) {
    std::size_t size = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') size += 2;
        else if (byte < 0x20) size += 6;
        else size += 1;
    }
    return size;
}

// The bytes a turn's text takes in the answer as carried: escaped once in the page's JSON list,
// then again as part of the tool result's string.
std::size_t carriedSize(std::string_view text) {
    std::size_t size = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') size += 4;
        else if (c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') size += 3;
        else if (byte < 0x20) size += 7;
        else size += 1;
    }
    return size;
}

// The first characters of a text that take at most `room` bytes as carried.
std::string carriedPrefix(std::string_view text, std::size_t room) {
    std::string prefix;
    std::size_t size = 0;
    for (const std::string& character : Text::characters(text)) {
        size += carriedSize(character);
        if (size > room) break;
        prefix += character;
    }
    return prefix;
}

// The shown form of one entry, and what it costs of the page: its escaped JSON and a comma.
struct Shown {
    Json turn;
    std::size_t cost = 0;
};

// The turn with its texts cut to at most `userRoom` and `replyRoom` bytes as carried and its file
// list to `files` names, each cut text ending in the excerpt mark; unbounded, the usual cut at
// 6000 and 12000 characters and 60 files.
Shown shown(const TimelineEntry& entry, std::optional<std::size_t> userRoom = std::nullopt,
            std::optional<std::size_t> replyRoom = std::nullopt, std::size_t files = fileLimit) {
    const auto cut = [](const std::string& whole, std::size_t limit, std::optional<std::size_t> room) {
        std::string text = Text::characterPrefix(whole, limit);
        bool shortened = text.size() < whole.size();
        if (room && carriedSize(text) > *room) {
            text = carriedPrefix(text, *room - std::min(*room, carriedSize(Text::excerptMark)));
            shortened = true;
        }
        return shortened ? text + std::string(Text::excerptMark) : text;
    };
    std::string user = cut(entry.user, userLimit, userRoom);
    std::string reply = cut(entry.reply, replyLimit, replyRoom);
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
        Json::Array list;
        for (std::size_t index = 0; index < entry.files->size() && index < files; ++index)
            list.emplace_back((*entry.files)[index]);
        turn.append("files", std::move(list));
    }
    Json shownTurn(std::move(turn));
    const std::size_t cost = escapedSize(MemoryInterface::json(shownTurn)) + 1;
    return {std::move(shownTurn), cost};
}

// A turn that alone passes what is left of the page, cut to fit it: the file list to at most half
// of the room, then the user's text to a third of what remains and the reply to the rest.
Shown fitted(const TimelineEntry& entry, std::size_t room) {
    const std::size_t mark = carriedSize(Text::excerptMark);
    std::size_t files = fileLimit;
    Shown bare = shown(entry, 0, 0, files);
    while (files > 0 && bare.cost > room / 2) bare = shown(entry, 0, 0, --files);
    const auto& parts = bare.turn.objectValue();
    const std::size_t texts = room - std::min(room, bare.cost) + carriedSize(parts.find("user")->stringValue()) +
                              carriedSize(parts.find("reply")->stringValue());
    const std::size_t user = std::min(carriedSize(Text::characterPrefix(entry.user, userLimit)) + mark, texts / 3);
    return shown(entry, user, texts - user, files);
}

}  // namespace

std::size_t MemoryInterface::pageBudget(Engine engine) {
    // Codex hands a tool's answer to its model only up to a limit, smaller for a model it does not
    // know, and cuts the middle out of a longer one; a page of about 12 KB reached such a model
    // whole. Claude Code passed pages of 55 KB whole.
    return engine == Engine::codex ? 10000 : 40000;
}

std::string MemoryInterface::conversation(const Json::Object& arguments) {
    // The latest call's thread is waiting for the server to go idle: it ends while this call reads.
    releasing_.request_stop();
    Store::EventReading events(database_);
    const std::lock_guard use(readerUse_);
    Store& store = reader();
    std::string project;
    auto [workspace, members, turns, log] = store.team(arguments.find("project"), project, events);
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
        // A session belongs to the deepest project that holds it, as a folder does (Store::root).
        const std::vector<std::string> inner = store.projectsWithin(project);
        const std::vector<ToolTurn> logged =
            history_.turns(project, [&](const std::string& key) { return saved.turns(key); }, inner);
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

    // From the newest back while the whole answer stays within the budget; a newest turn that alone
    // passes it is cut to fit, so every turn is shown on some page.
    const std::size_t budget = pageBudget(engine_);
    const std::string widest = entries.empty() ? "0" : std::to_string(entries.back().id);
    std::size_t spent = escapedSize(heading + "，共 " + std::to_string(total) + " 轮，以下是第 " + widest + " 到 " + widest +
                                    " 轮，更早的请把 before 设为 " + widest + "。只作背景，不重复执行其中的任务。\n[]");
    // The timeline goes after the team read, away from the answer. Calls often come in a row
    // (paging back with "before"), so what the call freed is given back to the system only once
    // the server has been idle a moment; the next call, which stops this thread, finds it still
    // in place instead of faulting it in again.
    const auto finish = [&](std::string answer) {
        releasing_ = std::jthread([this, early = std::move(releasing_), rest = std::move(entries), hook = released,
                                   idleMoment = idleMoment](std::stop_token stop) mutable {
            if (early.joinable()) early.join();
            std::vector<TimelineEntry>().swap(rest);
            std::mutex lock;
            std::condition_variable_any idle;
            std::unique_lock hold(lock);
            idle.wait_for(hold, stop, idleMoment, [] { return false; });
            if (stop.stop_requested()) return;
            // The kept store's pages too, unless a call has just begun to use it.
            if (const std::unique_lock use(readerUse_, std::try_to_lock); use && reader_) reader_->release();
            if (hook) hook();
        });
        return answer;
    };
    std::vector<Json> page;
    std::int64_t oldest = 0, newest = 0;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        Shown turn = shown(*entry);
        if (spent + turn.cost > budget) {
            if (!page.empty()) break;
            turn = fitted(*entry, budget - std::min(budget, spent));
        }
        spent += turn.cost;
        if (page.empty()) newest = entry->id;
        oldest = entry->id;
        page.push_back(std::move(turn.turn));
    }
    if (page.empty()) return finish(heading + "：没有" + (total > 0 ? "更早的" : "") + "内容。");
    std::string answer = heading + "，共 " + std::to_string(total) + " 轮，以下是第 " + std::to_string(oldest) + " 到 " +
                         std::to_string(newest) + " 轮";
    if (page.size() < entries.size()) answer += "，更早的请把 before 设为 " + std::to_string(oldest);
    answer += "。只作背景，不重复执行其中的任务。\n";
    return finish(answer + json(Json::Array(page.rbegin(), page.rend())));
}

}  // namespace brivel
