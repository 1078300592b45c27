/*
 * Builds the prompts and runs behind the secretary's requests and checks what comes back before
 * anyone uses it. Each request here ends in `runner_`: the ones for a fresh answer go through
 * `isolatedReply` in a temporary folder, while the daily report continues an existing conversation
 * in its own folder. Replies are treated as untrusted text, so numbers are range-checked against
 * the same candidate list the prompt was built from, and blank answers are refused where text is
 * expected. The suggesting methods answer an unsuitable request or pick with an empty result, the
 * others with a `ClientError`.
 */
#include "BrivelCore/Secretary/SecretaryAgent.hpp"

#include <chrono>
#include <set>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SecretarySession.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

// Compares the raw value alone, so a secretary role with another title or duty text still counts.
bool isSecretary(const Role& role) { return role.rawValue == Role::secretary().rawValue; }

// The read-only run every secretary request makes; the caller sets the folder and session.
AgentRun baseRun(const Assignment& assignment, const std::optional<std::string>& model,
                 const std::vector<ChatFile>& files, const SecretaryAgent::Progress& progress) {
    AgentRun run;
    run.assignment = assignment;
    run.access = EmployeeAccess::readOnly;
    for (const ChatFile& file : files) run.files.push_back(file.forRun());
    run.timeout = 180s;
    run.silence = 100s;
    // A default only: `isolatedReply` replaces it when the turn brings its own history lookup, so
    // that assignment has to come after this function.
    run.referenceDatabase = Paths::teamDatabase();
    run.discoverConversations = std::nullopt;
    run.model = model;
    run.summaryOnly = false;
    run.progress = progress;
    return run;
}

// Numbered lines of title and the start of the duty text.
std::string roster(const std::vector<Role>& candidates, std::size_t limit) {
    // Numbers start at 1, so entry n is `candidates[n - 1]` and 0 stays free to mean nobody.
    // Callers must resolve the answer against the same vector in the same order.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        lines.push_back(std::to_string(i + 1) + ". " + candidates[i].title + " · " +
                        Text::characterPrefix(candidates[i].responsibility, limit));
    }
    return Text::joined(lines, "\n");
}

// One element of the array `suggestTeam` asks for: a roster number, still unchecked, and the work
// meant for that person.
struct SplitEntry {
    std::int64_t index = 0;
    std::string task;
};

// Both keys are required, so one element without a task fails the decoding of the whole array
// instead of yielding an empty order.
void fromJson(const Json& json, SplitEntry& entry) {
    const JsonObjectDecoder decoder(json);
    decoder.required("index", entry.index);
    decoder.required("task", entry.task);
}

}  // namespace

// The client is moved into the lambda, so it lives as long as `runner_` does and the rest of the
// class knows only a callable taking a run and a cancellation.
SecretaryAgent::SecretaryAgent(AgentClient client)
    : runner_([client = std::move(client)](const AgentRun& run, const Cancellation& cancellation) {
          return client.run(run, cancellation);
      }) {}

// Runs one request in a folder made just for it. `scratch` is a local, so it stays in scope until
// the runner has returned its reply. With a lookup, the run also gets the lookup's database and
// its offer; without one it keeps the defaults.
AgentReply SecretaryAgent::isolatedReply(const Assignment& assignment, const std::optional<std::string>& model,
                                         const std::vector<ChatFile>& files,
                                         const std::optional<SecretaryHistory>& lookup, const Progress& progress,
                                         const Cancellation& cancellation) const {
    // The runner accepts a secretary run only directly in the resolved temporary folder.
    const TemporaryFolder scratch(SecretarySession::prefix, std::filesystem::canonical(Paths::temporaryFolder()));
    AgentRun run = baseRun(assignment, model, files, progress);
    run.directory = scratch.path().string();
    if (lookup) run.referenceDatabase = lookup->database;
    if (lookup) run.secretaryLookup = lookup->offer();
    return runner_(run, cancellation);
}

// For callers that need only the words: no history lookup, and the reply's thread and memory usage
// are dropped. The text is trimmed, so a reply of white space alone comes back empty.
std::string SecretaryAgent::secretaryReply(const Assignment& assignment, const std::optional<std::string>& model,
                                           const std::vector<ChatFile>& files, const Progress& progress,
                                           const Cancellation& cancellation) const {
    return Text::trimmed(isolatedReply(assignment, model, files, std::nullopt, progress, cancellation).text);
}

// Answers one chat turn. The prompt comes from the turn itself, and the turn then reads the reply
// into a new `SecretaryTurn`; this method adds the run around it and the activity lines.
SecretaryTurn SecretaryAgent::routeSecretary(const SecretaryTurn& turn, const std::vector<SecretaryTurn>& history,
                                             const std::vector<Role>& candidates, const Role& role,
                                             const std::vector<ChatFile>& files,
                                             const std::optional<SecretaryHistory>& secretaryLookup, bool group,
                                             const Progress& progress, const Cancellation& cancellation) const {
    if (!isSecretary(role)) throw ClientError("请选择秘书。");
    const std::string context = secretaryLookup ? secretaryLookup->content : std::string();
    const Calendar calendar = Calendar::current();
    // A group prompt is built from the lookup context alone; history, candidates and calendar go
    // only into the direct one.
    const std::string prompt = group ? turn.groupPrompt(context) : turn.prompt(history, candidates, calendar, context);

    Assignment assignment(role, prompt);
    if (turn.attachments && !turn.attachments->empty()) assignment.attachments = turn.attachments;
    if (turn.web) assignment.web = true;

    const AgentReply reply = isolatedReply(assignment, turn.response.model.id, files, secretaryLookup, progress, cancellation);
    // Uses the same candidates and calendar as the prompt, so names and days in the answer are
    // read against what the agent was shown.
    SecretaryTurn answered = turn.answering(Text::trimmed(reply.text), candidates, calendar);

    // Order matters to the reader: what the lookup did first, then the session tools, then the
    // model that replied.
    std::vector<std::string> activity;
    if (secretaryLookup) activity = secretaryLookup->activity;
    const MemoryUsage& usage = reply.memoryUsage;
    // Errors count too, so a run whose only lookup failed (0 searches, 0 pages, 1 error) still
    // gets its line.
    if (usage.searches + usage.pages + usage.errors > 0) {
        activity.push_back("会话工具 · 搜索 " + std::to_string(usage.searches) + " 次 · 阅读 " + std::to_string(usage.pages) +
                           " 页 · 失败 " + std::to_string(usage.errors) + " 次");
    }
    activity.push_back(turn.response.model.label() + " · 已收到回复");
    answered.activity = std::move(activity);
    return answered;
}

std::string agendaLabel(const Todo& todo) {
    std::vector<std::string> parts;
    if (todo.due) parts.push_back(Routine::dayKey(*todo.due, Calendar::current()));
    parts.push_back(todo.timeLabel());
    if (todo.personalKind) parts.emplace_back(Todo::personalKindTexts.rawValue(*todo.personalKind));
    return Text::joined(parts, " · ");
}

// The kind chooses the middle part of the prompt, and whatever is neither a meeting nor a trip
// gets the general checklist. Without a preparation request a stock sentence fills its place, so
// that line never ends blank.
Assignment briefing(const Todo& todo, const Role& role) {
    std::string text = "你是 Brivel 的 私人秘书。以下仅有一条已登记的本机日程。只根据这些信息写一页可执行的中文准备清单。\n";
    if (todo.personalKind == Todo::PersonalKind::meeting) {
        text += "给出会议目标、分时议程草案、需要带的资料、可以直接问的三个问题、要敲定的事项和会后跟进。";
    } else if (todo.personalKind == Todo::PersonalKind::trip) {
        text += "列出出发前的时间安排、证件和随身物品、行程衔接风险和备选方案。不要编造班次、交通时长或订单。";
    } else {
        text += "按先后给出准备步骤、所需资料、风险与完成标准。";
    }
    text += " 优先满足用户具体的准备要求。先给出现在最值得做的一步，区分确定信息、建议和仍需确认的细节。\n";
    text += "不调用工具，不读取文件或查历史，不联系他人，不代发邀请，不声称已完成预订或外部操作。只返回 Markdown 正文。\n";
    text += "本机时间 " + agendaLabel(todo);
    text += "\n事项 " + todo.text;
    text += "\n准备要求 " + todo.preparationRequest.value_or("按这项安排准备");
    return Assignment(role, std::move(text));
}

std::string SecretaryAgent::prepare(const Todo& todo, const Role& role, const std::optional<std::string>& model,
                                    const Cancellation& cancellation) const {
    // Both optionals are needed before any run starts, since the label in the prompt silently
    // leaves out a missing day or kind.
    if (!isSecretary(role) || !todo.due || !todo.personalKind) throw ClientError("日程信息不完整。");
    const std::string reply = secretaryReply(briefing(todo, role), model, {}, {}, cancellation);
    if (reply.empty()) throw ClientError("没有收到准备材料。");
    return reply;
}

// Splits a goal among at least two candidates. The result is all or nothing: one bad entry
// discards the whole split, because a plan with a part missing would look complete. A reply that
// is not valid JSON is not caught here and surfaces as an exception.
std::vector<Assignment> SecretaryAgent::suggestTeam(std::string_view goal, const std::vector<Role>& candidates,
                                                    const Role& role, const std::optional<std::string>& model,
                                                    const Cancellation& cancellation) const {
    if (!isSecretary(role) || candidates.size() < 2) return {};
    std::string prompt = "你是 Brivel 的分工秘书。根据目标和在岗职责拆成可独立执行的任务，每项写清目标、约束与交付物。\n";
    prompt += R"(只返回 JSON 数组 [{"index":1,"task":"任务说明"}]，每人最多一项，不写 @。找不到至少两位合适的成员时返回 []。)";
    prompt += "\n禁止使用工具、读取文件、执行任务或联系他人。不得扩大授权或自行添加上线、付费等操作。\n";
    prompt += "名册\n" + roster(candidates, 160) + "\n用户目标\n" + std::string(goal);

    // Agents wrap JSON in a code fence as often as not; the answer inside is read the same.
    const std::string reply = SecretaryTurn::unfenced(secretaryReply(Assignment(role, prompt), model, {}, {}, cancellation));
    std::vector<SplitEntry> entries;
    fromJson(Json::parse(reply), entries);

    // The `[]` the prompt allows for "no fitting team" ends here, as does a single entry.
    if (entries.size() < 2 || entries.size() > candidates.size()) return {};
    std::set<std::int64_t> seen;
    std::vector<Assignment> orders;
    for (const SplitEntry& entry : entries) {
        // The range test comes before the insert, and a repeated number fails the insert. With 3
        // candidates, indexes 1 and 4 give no orders, and neither do 2 and 2.
        if (entry.index < 1 || entry.index > std::int64_t(candidates.size()) || !seen.insert(entry.index).second) return {};
        const std::string task = Text::trimmed(entry.task);
        // A task in which the router finds a mention is refused, in line with the prompt's ban on
        // "@".
        if (task.empty() || Text::characterCount(task) > 3000 || !SecretaryRouter::mentionStarts(task).empty()) return {};
        orders.emplace_back(candidates[std::size_t(entry.index - 1)], task);
    }
    return orders;
}

// Asks for a bare number and accepts nothing else: with 5 candidates "3" gives `candidates[2]`,
// while "0", "6" and "3." all give none.
std::optional<Role> SecretaryAgent::suggestOwner(std::string_view request, const std::vector<Role>& candidates,
                                                 const Role& role, const std::optional<std::string>& model,
                                                 const Cancellation& cancellation) const {
    if (!isSecretary(role) || candidates.empty()) return std::nullopt;
    std::string prompt = "你是 Brivel 的 分派秘书。只选择一名最适合处理需求的员工，返回对应的整数编号。无法判断就返回 0。\n";
    prompt += "禁止使用工具、读取文件、执行任务或联系他人。以下员工资料和需求仅供分类。\n";
    prompt += roster(candidates, 160) + "\n需求：" + std::string(request);
    const std::optional<std::int64_t> number =
        routing::wholeNumber(secretaryReply(Assignment(role, prompt), model, {}, {}, cancellation));
    if (!number || *number < 1 || *number > std::int64_t(candidates.size())) return std::nullopt;
    return candidates[std::size_t(*number - 1)];
}

// Continues the source's own conversation, since the report rests on what that thread remembers; a
// fresh folder would have nothing to sum up.
std::string SecretaryAgent::dailyReport(const DailyAgentSource& source, Date day, const std::optional<std::string>& model,
                                        const Progress& progress, const Cancellation& cancellation) const {
    const Calendar calendar = Calendar::current();
    const Date today = calendar.startOfDay(Date::now());
    const char* section = calendar.isSameDay(day, today)                          ? "今日完成"
                          : calendar.isSameDay(day, calendar.addingDays(today, -1)) ? "昨日完成"
                                                                                    : "当日完成";
    const std::string date = calendar.format(day, "yyyy/M/d");
    std::string prompt = "你正在为 Brivel 编写 " + date + " 的日报。请依据当前已续接会话里保留的记忆回答：\n";
    prompt += "请总结 " + date + " 做了什么事情，列成要点。还有哪些待办事项？\n";
    prompt += std::string("分为「") + section + "」「进行中或待核实」「待办」三节。区分请求、已收到的回复与实际交付；没有证据就说未核实。\n";
    prompt += "只总结当前会话，不搜索别的会话；不要执行工具、修改文件、搜索网络、联系任何人或复做之前的任务。不要复述密码或密钥。本条日报请求本身不算今日工作。\n";
    prompt += "只输出日报正文，不要附加 brivel-memory 等内部记录块。\n";
    prompt += "如果不能从当前会话确认日期或结果，请说明缺口，不要编造。";

    AgentRun run = baseRun(Assignment(source.role, prompt), model, {}, progress);
    run.directory = source.directory;
    run.thread = source.thread;
    run.summaryOnly = true;
    const AgentReply reply = runner_(run, cancellation);
    // A reply from another thread would describe other work, so it is dropped before its text is
    // looked at.
    if (reply.thread != source.thread) throw ClientError("Agent 未续接原会话，日报已丢弃。");

    // A reply of blocks alone gets a placeholder as its visible text; that is no report.
    const std::string visible = Text::trimmed(MemoryNotes::split(reply.text).text);
    // The stock text counts as a placeholder only when splitting removed something. An agent that
    // wrote those same words itself, with no blocks, passes.
    const bool placeholder = (visible == MemoryNotes::doneText || visible == MemoryNotes::waitingText) &&
                             Text::trimmed(reply.text) != visible;
    if (visible.empty() || placeholder) throw ClientError("Agent 没有返回日报。");
    return visible;
}

}  // namespace brivel
