/*
 * Ends runs a role holds, whether current or queued, and writes the reason to the role's history
 * and to the event log as a report. stop ends the current run and drops the queue behind it; halt
 * builds on stop but keeps the queue and moves its first run up. withdraw takes out a single
 * queued run, and recover stops whatever is still marked current.
 */
#include <algorithm>

#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

void Workspace::stop(const Run& given, std::string_view reason, std::optional<Engine> engine,
                     std::optional<Date> started, std::optional<std::vector<std::string>> files) {
    const auto entry = roles.find(given.assignment.role);
    // The id must still be that of the role's current run, so stopping the same run twice records
    // it once.
    if (entry == roles.end() || !entry->second.current || entry->second.current->id != given.id) return;
    // A copy: the caller may pass the very run that is cleared below.
    const Run run = given;
    const Role& member = entry->first;
    RoleState& state = entry->second;

    // The seat only tells which engine, folder and session the run used; it is not stored.
    const RoleState seated = state.seat(engine.value_or(state.engine));
    if (live_ && seated.directory) {
        runs.push_back(RunRecord{run.id, member.rawValue, member.title, seated.engine, *seated.directory,
                                 seated.thread(), started, Date::now(), RunRecord::Outcome::stopped,
                                 run.assignment.instruction, std::move(files)});
    }

    std::string message(reason);
    // Counted before the queue is cleared below. With two runs waiting, the message ends by saying
    // that 2 more were not carried out.
    if (!state.pending.empty()) {
        message += "；另有 " + std::to_string(state.pending.size()) + " 项未执行，原文保留在角色会话。";
    }
    state.current.reset();
    state.pending.clear();
    // Only the stopped run's assignment is kept for a retry; those of the dropped queue are not.
    state.retry = run.assignment;
    state.history.push_back(message);

    GroupEvent report;  // a new id
    report.kind = GroupEvent::Kind::report(member, std::move(message));
    if (run.assignment.branch) report.branchID = run.assignment.branch->id;
    if (live_) report.run = run.id;
    events.push_back(std::move(report));
}

// With A current and B, C queued, A is stopped, B becomes current, C stays queued and B is
// returned. An empty result means either that the run was no longer current or that nothing was
// waiting.
std::optional<Run> Workspace::halt(const Run& given, std::string_view reason, std::optional<Engine> engine,
                                   std::optional<Date> started, std::optional<std::vector<std::string>> files) {
    const Run run = given;  // the caller may pass the very run that the stop clears
    const auto entry = roles.find(run.assignment.role);
    if (entry == roles.end() || !entry->second.current || entry->second.current->id != run.id) return std::nullopt;
    // Emptied first, so that the stop message counts no dropped runs.
    std::vector<Run> queue = std::move(entry->second.pending);
    // A moved-from vector has no guaranteed content, and stop counts what it finds here.
    entry->second.pending.clear();
    stop(run, reason, engine, started, std::move(files));
    if (queue.empty()) return std::nullopt;
    RoleState& state = roles.at(run.assignment.role);
    state.current = queue.front();
    state.pending.assign(queue.begin() + 1, queue.end());
    return state.current;
}

bool Workspace::withdraw(const UUID& id, const Role& role, std::string_view reason) {
    const auto entry = roles.find(role);
    if (entry == roles.end()) return false;
    RoleState& state = entry->second;
    const auto queued = std::find_if(state.pending.begin(), state.pending.end(), [&](const Run& run) { return run.id == id; });
    if (queued == state.pending.end()) return false;
    // Copied first, because the erase destroys the queued run and the report below still needs its
    // branch.
    const Assignment order = queued->assignment;
    state.pending.erase(queued);
    state.history.emplace_back(reason);

    GroupEvent report;
    report.kind = GroupEvent::Kind::report(entry->first, std::string(reason));
    if (order.branch) report.branchID = order.branch->id;
    if (live_) report.run = id;
    events.push_back(std::move(report));
    return true;
}

void Workspace::recover() {
    completed_.clear();
    restoreTopics(std::nullopt);
    for (const auto& member : employees()) {
        const auto& current = roles.at(member).current;
        // This is stop and not halt, so the role's queue is dropped too and counted in the
        // message. No engine is given, so the record takes the role's own.
        if (current) stop(*current, "上次退出时未收到结果，未自动重发", std::nullopt, std::nullopt, std::nullopt);
    }
}

}  // namespace brivel
