/*
 * Rebuilds conversation branches from the workspace's events and runs: events that share a
 * branchID form a branch, and its first dispatched order carries the history it started from. The
 * queries list branches, their events, tasks and turns. branchExecution uses the same data to
 * decide how a new order continues: it resumes the session of the branch's latest completed run
 * or, before there is one, puts the starting history into the order's context.
 */
#include <ranges>
#include <set>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// Null for other event kinds and for a dispatch without orders. The pointer leads into the event,
// so it must not outlive it.
const Assignment* firstOrder(const GroupEvent& event) {
    const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
    if (!dispatch || dispatch->orders.empty()) return nullptr;
    return &dispatch->orders.front();
}

// Null when the run is unknown or did not complete. The pointer leads into runs and is stale once
// that vector changes.
const RunRecord* completedRecord(const std::vector<RunRecord>& runs, const UUID& id) {
    const auto found = std::ranges::find_if(
        runs, [&](const RunRecord& record) { return record.id == id && record.outcome == RunRecord::Outcome::completed; });
    return found != runs.end() ? &*found : nullptr;
}

}  // namespace

// Most recently used branch first: dispatches in A, then B, then A again give A, B, because the
// backward walk meets A's newest dispatch first and seen skips the older one.
std::vector<ConversationBranch> Workspace::chatBranches() const {
    std::vector<ConversationBranch> branches;
    std::set<UUID> seen;
    // Reverse iterators rather than a reversed view: clang 14 cannot use libstdc++ 12's views here.
    for (auto at = events.rbegin(); at != events.rend(); ++at) {
        const GroupEvent& event = *at;
        if (!std::holds_alternative<GroupEvent::Kind::Dispatch>(event.kind.value) || !event.branchID) continue;
        if (!seen.insert(*event.branchID).second) continue;
        if (const Assignment* order = firstOrder(event); order && order->branch) branches.push_back(*order->branch);
    }
    return branches;
}

std::vector<GroupEvent> Workspace::branchEvents(const UUID& id) const {
    std::vector<GroupEvent> found;
    for (const GroupEvent& event : events) {
        if (event.branchID == id) found.push_back(event);
    }
    return found;
}

// Oldest first, so the front entry is the order that opened the branch; branchTurns and
// branchExecution both read the branch's history from there.
std::vector<std::pair<UUID, Assignment>> Workspace::branchTasks(const UUID& id) const {
    std::vector<std::pair<UUID, Assignment>> tasks;
    for (const GroupEvent& event : events) {
        const Assignment* order = firstOrder(event);
        if (!order || !order->branch || order->branch->id != id || !event.runs || event.runs->empty()) continue;
        tasks.emplace_back(event.runs->front(), *order);
    }
    return tasks;
}

std::vector<SavedTurn> Workspace::branchTurns(const UUID& run) const {
    const RunRecord* target = completedRecord(runs, run);
    if (!target) return {};
    std::set<UUID> related;
    for (const RunRecord& record : runs) {
        if (record.outcome != RunRecord::Outcome::completed || record.employeeID != target->employeeID ||
            record.directory != target->directory || record.engine != target->engine) {
            continue;
        }
        // Completed runs on the same session form one conversation. A target without a thread
        // matches only itself; without that test, two absent threads would compare equal and join
        // unrelated runs.
        if (record.id == target->id || (target->thread && record.thread == target->thread)) related.insert(record.id);
    }
    const auto anchor = std::ranges::find_if(events, [&](const GroupEvent& event) { return event.run == run; });
    if (anchor == events.end()) return {};

    std::vector<SavedTurn> turns;
    if (anchor->branchID) {
        const auto tasks = branchTasks(*anchor->branchID);
        // Exchanges from before the branch come first, taken from its opening order. Their "seed-"
        // keys tell them apart from turns that have a run, and they have no finish time.
        if (!tasks.empty() && tasks.front().second.branchHistory) {
            const auto& exchanges = tasks.front().second.branchHistory->all();
            for (std::size_t i = 0; i < exchanges.size(); ++i) {
                turns.push_back({"seed-" + std::to_string(i), exchanges[i].start == true, false, false,
                                 exchanges[i].user, exchanges[i].reply, std::nullopt});
            }
        }
    }
    for (const GroupEvent& event : events) {
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value);
        if (!report || !event.run || !related.contains(*event.run) || event.branchID != anchor->branchID) continue;
        const RunRecord* record = completedRecord(runs, *event.run);
        // True just for the first real turn after the seeds: once it is appended, the last key is
        // a run id and no longer starts with "seed-".
        const bool afterSeed = !turns.empty() && turns.back().key.starts_with("seed-");
        turns.push_back({event.run->text(), afterSeed, false, false, record->instruction,
                         report->artifact ? report->artifact->fullReply(report->text) : report->text,
                         record->finished});
        // Stops at the requested run, so later turns of the same session are left out. Leaving the
        // loop without meeting its report gives an empty list, not a partial conversation.
        if (*event.run == run) return turns;
    }
    return {};
}

std::pair<Assignment, std::optional<UUID>> Workspace::branchExecution(const Assignment& assignment,
                                                                      bool allowArchive) const {
    const auto& branch = assignment.branch;
    const auto state = roles.find(assignment.role);
    // The order must still agree with its branch on employee, model and project directory, since
    // the session looked up below belongs to that combination.
    if (!branch || branch->employeeID != assignment.role.rawValue || !assignment.modelChoice ||
        *assignment.modelChoice != branch->choice || state == roles.end() || !state->second.directory ||
        *state->second.directory != branch->directory) {
        throw ClientError("分支的员工、模型或项目已变更，请重新开分支。");
    }
    const auto tasks = branchTasks(branch->id);
    if (tasks.empty() || tasks.front().second.branch != branch || !tasks.front().second.branchHistory) {
        throw ClientError("分支起点已不可用，未发送。");
    }
    const BranchHistory& history = *tasks.front().second.branchHistory;
    const UUID& firstRun = tasks.front().first;

    Assignment result = assignment;
    // The reference names the event that opened the branch, found by its first run, so the full
    // archive can be reached by that event's id.
    if (allowArchive && history.archive) {
        const auto start = std::ranges::find_if(events, [&](const GroupEvent& event) {
            return event.branchID == branch->id && event.runs && !event.runs->empty() && event.runs->front() == firstRun;
        });
        if (start != events.end()) {
            if (!result.references) result.references.emplace();
            result.references->push_back({"branch:" + start->id.text(), "分支起点之前的完整问答（只读快照）",
                                          branch->directory, branch->choice.engine});
        }
    }

    std::set<UUID> ids;
    for (const auto& task : tasks) ids.insert(task.first);
    // Newest first, and the first completed run decides alone: either its session is resumed or
    // the call throws. Older runs are not tried in its place.
    for (auto at = runs.rbegin(); at != runs.rend(); ++at) {
        const RunRecord& record = *at;
        if (!ids.contains(record.id) || record.outcome != RunRecord::Outcome::completed) continue;
        if (record.engine == branch->choice.engine && record.directory == branch->directory &&
            record.employeeID == branch->employeeID && record.thread) {
            return {std::move(result), record.thread};
        }
        throw ClientError("找不到分支会话，请从最后一条回复重新开分支。");
    }
    // No task of the branch has completed yet, so there is no session to resume and the history
    // travels as prompt text.
    result.context = history.prompt();
    return {std::move(result), std::nullopt};
}

}  // namespace brivel
