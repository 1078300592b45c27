/*
 * Condenses a member's past turns into a prompt section for the engine that takes over. `make`
 * walks back from the newest turn, filling `rows` until their budget is spent, and goes on from
 * the same point with the shorter `earlier` lines. Both lists are then reversed to run oldest
 * first, and what fits in neither is only counted. `background` writes the result as Chinese prose
 * around JSON arrays.
 */
#include "BrivelCore/Dispatch/Handoff.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/DirectTalk.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

namespace {

// Characters of a text before it is cut, and byte budgets of the sections.
constexpr std::size_t rowUserLimit = 6000;
constexpr std::size_t rowReplyLimit = 12000;
// Counts files, not characters.
constexpr std::size_t rowFileLimit = 60;
constexpr std::size_t rowBudget = 120000;
constexpr std::size_t lineUserLimit = 120;
constexpr std::size_t lineReplyLimit = 200;
constexpr std::size_t lineBudget = 24000;

std::string cut(std::string_view text, std::size_t limit) { return Text::truncated(text, limit, Text::excerptMark); }

template <class T>
std::string sortedArray(const std::vector<T>& items) {
    // The array keeps the order of `items`, which the prompt describes as order in time.
    Json::Array array;
    array.reserve(items.size());
    for (const T& item : items) array.push_back(toJson(item));
    return Json(std::move(array)).write(JsonStyle::sortedPlain);
}

}  // namespace

Json toJson(const Handoff::Row& row) {
    return JsonObjectEncoder()
        .field("tool", row.tool)
        .field("user", row.user)
        .field("reply", row.reply)
        .field("completed", row.completed)
        .field("files", row.files)
        .take();
}

Json toJson(const Handoff::Line& line) {
    return JsonObjectEncoder().field("user", line.user).field("reply", line.reply).take();
}

std::optional<Handoff> Handoff::make(const std::vector<MemberTurn>& turns, const std::optional<std::string>& continuing,
                                     const std::optional<OriginHistory>& origin) {
    if (turns.empty() && !origin) return std::nullopt;
    Handoff handoff;

    // The newest exchanges in full; the newest one whatever its size.
    std::size_t next = turns.size();  // turns[next...] are taken as rows
    std::size_t total = 0;
    while (next > 0) {
        const MemberTurn& turn = turns[next - 1];
        Row row;
        row.tool = turn.run ? std::string(rawValue(turn.run->engine)) : "未记录";
        row.user = cut(turn.instruction, rowUserLimit);
        row.reply = cut(turn.reply, rowReplyLimit);
        // A turn without a run record counts as completed, and its tool is given as unrecorded.
        row.completed = !turn.run || turn.run->outcome == RunRecord::Outcome::completed;
        if (turn.run && turn.run->files) {
            const auto& files = *turn.run->files;
            row.files = std::vector<std::string>(files.begin(), files.begin() + std::min(files.size(), rowFileLimit));
        }
        // The cuts above count characters, but the cost counts bytes. A Chinese character takes
        // three in UTF-8, so a row cut at both limits costs about 18,000 + 36,000 + 120 = 54,120.
        // Two such rows fit in the budget and a third does not.
        std::size_t cost = row.user.size() + row.reply.size() + 120;
        if (row.files) {
            for (const auto& file : *row.files) cost += file.size() + 4;
        }
        // Stopping, rather than skipping one large turn, keeps the rows an unbroken stretch up to
        // the newest. `next` is not lowered here, so the turn that did not fit becomes the first
        // candidate for the brief list.
        if (!handoff.rows.empty() && total + cost > rowBudget) break;
        total += cost;
        handoff.rows.push_back(std::move(row));
        --next;
    }
    std::reverse(handoff.rows.begin(), handoff.rows.end());

    // Older ones in brief, within a budget of their own.
    total = 0;
    for (std::size_t index = next; index > 0; --index) {
        const MemberTurn& turn = turns[index - 1];
        Line line{cut(turn.instruction, lineUserLimit), cut(turn.reply, lineReplyLimit)};
        const std::size_t cost = line.user.size() + line.reply.size() + 30;
        // A line of 120 and 200 Chinese characters costs about 960 + 30 = 990 bytes, so some 24 of
        // them fit. Stopping here again leaves no gap before the rows.
        if (total + cost > lineBudget) break;
        total += cost;
        handoff.earlier.push_back(std::move(line));
    }
    std::reverse(handoff.earlier.begin(), handoff.earlier.end());
    // Both lists must be final by now. With 40 turns, 2 rows and 24 lines, 14 are omitted.
    handoff.omitted = static_cast<std::int64_t>(turns.size() - handoff.count());

    if (!turns.empty()) {
        // Only the newest turn can be the interrupted one, and only if its instruction is exactly
        // the one being continued. The comparison uses the turn's full instruction, not the
        // shortened copy in its row.
        const MemberTurn& newest = turns.back();
        if (newest.run && newest.run->outcome == RunRecord::Outcome::stopped && continuing &&
            *continuing == newest.instruction) {
            handoff.interrupted = newest.run->engine;
        }
    }
    handoff.origin = origin;
    return handoff;
}

std::string Handoff::background() const {
    std::vector<std::string> lines;
    lines.emplace_back(
        "【对话交接 · 你接手的是同一位成员，以下是用户与该成员之前的对话，按时间顺序】\ntool 是当时执行的工具，user "
        "是用户的话，reply 是当时的回复，files 是执行期间改动的文件。仅供接续上下文，不重复执行已完成的任务。");
    // The sections go from oldest to newest: the origin, the brief list, then the full rows.
    if (origin) {
        std::string line = "最初的原对话，user=true 是用户发言：";
        if (!origin->complete) line += "更早的部分太长，未列出。";
        lines.push_back(line + "\n" + sortedArray(origin->messages));
    }
    if (!earlier.empty()) {
        std::string line = "较早的对话，只列要点：";
        if (omitted >= 1) line += olderTurnsLeftOut(omitted);
        lines.push_back(line + "\n" + sortedArray(earlier));
    }
    if (!rows.empty()) lines.push_back("最近的对话：\n" + sortedArray(rows));
    lines.emplace_back("【对话交接结束】");
    // This follows the closing marker because it directs the current task and is not part of the
    // quoted history.
    if (interrupted) {
        lines.push_back("本次任务刚由 " + std::string(rawValue(*interrupted)) +
                        " 执行，因额度用完或中断而未完成，可能已改动部分文件。先检查当前文件状态，从中断处继续，不要从头重做或覆盖已有进展。");
    }
    return ReplyBlocks::listValue(lines, "\n");
}

}  // namespace brivel
