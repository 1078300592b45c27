/*
 * Carries an initiative from one round of work to the next. A trial fixes the folder and its
 * writers, nextPhase looks for a plan of jobs in the product owner's reports, and approvedPhase
 * turns such a plan into the steps of a new round. approvedPhase runs nextPhase again and
 * compares, so a plan is accepted only while the workspace still yields the same one. Results are
 * returned as values, and the caller has to store them.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;

// Searches from the back, so the latest record wins if an identifier occurs more than once. The
// pointer leads into the given vector and is valid only until that vector changes.
const RunRecord* lastRecord(const std::vector<RunRecord>& runs, const UUID& id) {
    for (auto record = runs.rbegin(); record != runs.rend(); ++record)
        if (record->id == id) return &*record;
    return nullptr;
}

}  // namespace

ProjectTrial Workspace::trial(const Initiative& initiative, const std::string& directory,
                              std::string_view objective) const {
    const auto leader = projectMember(Kind::build, &initiative, std::nullopt);
    // A missing leader is mapped to end(), so the next test covers both "nobody chosen" and "no
    // state kept".
    const auto leaderState = leader ? roles.find(*leader) : roles.end();
    if (leaderState == roles.end() || !leaderState->second.directory || leaderState->second.engine != Engine::codex)
        throw ClientError("目录内协作读写需要使用 Codex 的研发负责人。其他工具仍可使用原有员工授权。");
    const std::string folder = *leaderState->second.directory;

    // The same person may appear twice here, for instance as a hand and as the operations member;
    // the set of writers keeps one entry.
    std::vector<Role> candidates{*leader};
    for (const Role& hand : hands(*leader)) candidates.push_back(hand);
    if (const auto operations = projectMember(Kind::operations, &initiative, std::nullopt))
        candidates.push_back(*operations);
    std::set<std::string> writers;
    for (const Role& candidate : candidates) {
        const auto state = roles.find(candidate);
        // A writer must work in exactly the leader's folder and on Codex. The leader has just met
        // both conditions, so the set holds at least that one name.
        if (state != roles.end() && state->second.directory == folder && state->second.engine == Engine::codex)
            writers.insert(candidate.rawValue);
    }
    return ProjectTrial::make(directory, folder, leader->rawValue, std::move(writers), objective);
}

std::optional<PhasePlan> Workspace::nextPhase(const Initiative& initiative) const {
    if (!initiative.canRepeat() || !initiative.canComplete() || !initiative.trial || !initiative.ownerID)
        return std::nullopt;
    const ProjectTrial& round = *initiative.trial;
    const std::string& owner = *initiative.ownerID;
    std::optional<Role> reviewer;
    // The owner may have left or changed duty since the initiative began, so both are checked
    // against the active members now.
    for (const Role& role : active())
        if (role.rawValue == owner && role.duty() == "产品") {
            reviewer = role;
            break;
        }
    if (!reviewer) return std::nullopt;
    const auto reviewerState = roles.find(*reviewer);
    if (reviewerState == roles.end() || reviewerState->second.directory != round.workspace) return std::nullopt;
    const std::string& folder = round.workspace;
    // Jobs left over from a partly approved plan are offered before any report is read. Their
    // members are not checked here; approvedPhase does that.
    if (initiative.remainingPhase) return initiative.remainingPhase;

    const Initiative::Step* acceptance = initiative.step(Kind::acceptance);
    if (acceptance == nullptr || !acceptance->run) return std::nullopt;
    const RunRecord* accepted = lastRecord(runs, *acceptance->run);
    if (accepted == nullptr) return std::nullopt;
    // Runs that finished before the acceptance run belong to the round being closed and are
    // skipped below.
    const Date since = accepted->finished;

    // This finds the newest event of the acceptance run. The loop below walks from the latest
    // event back to this one and includes it, because the acceptance report may hold the plan
    // itself.
    const auto first = std::find_if(events.rbegin(), events.rend(),
                                    [&](const GroupEvent& event) { return event.run == acceptance->run; });
    if (first == events.rend()) return std::nullopt;
    // For workspace "/w" and directory "/w/app" this gives "app/". The min() keeps substr from
    // throwing if the directory is shorter than expected.
    const std::string relative = round.directory.substr(std::min(round.directory.size(), folder.size() + 1)) + "/";
    const std::string title = initiative.title();

    bool hasUpdate = false;
    const auto end = std::next(first);
    for (auto event = events.rbegin(); event != end; ++event) {
        if (!event->run) continue;
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
        if (report == nullptr || report->role.rawValue != owner) continue;
        const RunRecord* record = lastRecord(runs, *event->run);
        if (record == nullptr || record->outcome != RunRecord::Outcome::completed || record->employeeID != owner ||
            record->directory != folder || record->finished < since)
            continue;
        const std::string reply = report->artifact ? report->artifact->fullReply(report->text) : report->text;
        // A later report by the owner may concern something else, so it must mention the folder or
        // the title. The acceptance report needs no such mention.
        if (event != first && reply.find(relative) == reply.npos && reply.find(title) == reply.npos) continue;
        const auto rows = PhasePlan::rows(reply);
        // A matching report without job rows is remembered as news. If an older report then
        // supplies the plan, hasUpdate tells that the owner has written something since.
        if (!rows) {
            hasUpdate = true;
            continue;
        }
        // The newest report with rows settles the matter. If its plan was dismissed or is already
        // the current phase, nothing is offered, and older plans are not brought back.
        if (initiative.dismissedPhase == event->run || (initiative.phase && initiative.phase->source == *event->run))
            return std::nullopt;
        const auto operations = projectMember(Kind::operations, &initiative, std::nullopt);
        std::vector<PhasePlan::Job> jobs;
        for (const auto& row : *rows) {
            std::vector<Role> matches;
            // A name has to fit exactly one active member, by short name or title. No match, or
            // two members with the same name, discards the whole plan, since a job must not go to
            // a guessed person.
            for (const Role& role : active())
                if (role.shortName() == row[1] || role.title == row[1]) matches.push_back(role);
            if (matches.size() != 1) return std::nullopt;
            const Role& member = matches.front();
            const auto state = roles.find(member);
            if (state == roles.end() || state->second.directory != folder) return std::nullopt;
            // Only the round's lead and the operations member can receive writing jobs, and only
            // on Codex; others get their job without write access.
            const bool writes = state->second.engine == Engine::codex &&
                                (member.rawValue == round.lead || (operations && operations->rawValue == member.rawValue));
            jobs.push_back({row[0], member.title, row[2], member.rawValue, writes});
        }
        return PhasePlan{*event->run, initiative.id, owner, reviewer->title, round.directory, std::move(jobs), hasUpdate};
    }
    return std::nullopt;
}

Initiative Workspace::approvedPhase(const PhasePlan& plan, const Initiative& initiative, bool urgentOnly) const {
    // The comparison covers the jobs, their members and their write flags, so a change in any of
    // them since the plan was shown refuses the approval.
    if (nextPhase(initiative) != plan || !initiative.trial || plan.jobs.empty())
        throw ClientError("分工或项目状态已变化，请重新核对。");
    const std::vector<PhasePlan::Job> selected = urgentOnly ? plan.urgent() : plan.jobs;
    const auto changed = [] { throw ClientError("员工或目录权限已变化，请核对后再派发。"); };
    // An urgent-only approval of a plan with no urgent jobs ends here, before any round is built.
    if (selected.empty()) changed();
    const ProjectTrial& round = *initiative.trial;
    const auto operations = projectMember(Kind::operations, &initiative, std::nullopt);
    std::set<std::string> writers;
    // Each job is matched against the present state again. This matters most for a remaining
    // phase, which nextPhase returns as stored: its member may have been renamed, moved to another
    // folder or switched to another engine.
    for (const PhasePlan::Job& job : selected) {
        const std::vector<Role> members = active();
        const auto fits = std::any_of(members.begin(), members.end(), [&](const Role& role) {
            if (role.rawValue != job.member || role.title != job.person) return false;
            const auto state = roles.find(role);
            if (state == roles.end() || state->second.directory != round.workspace) return false;
            if (!job.writes) return true;
            return state->second.engine == Engine::codex &&
                   (role.rawValue == round.lead || (operations && operations->rawValue == role.rawValue));
        });
        if (!fits) changed();
        if (job.writes) writers.insert(job.member);
    }
    // Folder, workspace and lead carry over, but the writers are only those with a writing job in
    // this selection, not those of the previous round. The trial is filled in field by field, so
    // validate() has to be called explicitly.
    ProjectTrial next{round.directory, round.workspace, round.lead, std::move(writers), Date::now(),
                      "仅执行本轮明确派发的任务。已有成果先复核，避免重复开发。"};
    next.validate();

    Initiative result = initiative;
    // The old round is archived while the copy still holds its trial, phase and steps; setting the
    // new ones first would mix the two rounds.
    result.archiveExecution();
    result.trial = std::move(next);
    PhasePlan approved = plan;
    approved.jobs = selected;
    result.phase = approved;
    PhasePlan remaining = plan;
    remaining.jobs.clear();
    // With jobs A, B and C of which only A is selected, B and C remain for a later nextPhase. Jobs
    // are compared by value, so an exact duplicate of a selected job counts as selected too.
    for (const PhasePlan::Job& job : plan.jobs)
        if (std::find(selected.begin(), selected.end(), job) == selected.end()) remaining.jobs.push_back(job);
    // Without the reset, jobs copied over from the earlier initiative would be offered again after
    // they had been dispatched.
    if (remaining.jobs.empty()) result.remainingPhase.reset();
    else result.remainingPhase = std::move(remaining);
    // Package numbers follow the selected jobs, not the full plan: if only the third job is
    // approved, it becomes package 0, matching its place in approved.jobs. One acceptance step
    // closes the round.
    for (std::size_t i = 0; i < selected.size(); ++i) result.steps.push_back(freshStep(Work::package(i)));
    result.steps.push_back(freshStep(Kind::acceptance));
    return result;
}

}  // namespace brivel
