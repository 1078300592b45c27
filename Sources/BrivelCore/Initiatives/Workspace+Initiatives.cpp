/*
 * Connects initiatives with the workspace's runs: it builds the submission for a step, files a
 * run's report with the initiative waiting for it, and tells initiatives which runs and questions
 * still exist. The run identifier stored on a step is the link in both directions. These methods
 * leave the workspace itself unchanged; settle and refresh write only to the list the caller
 * passes in.
 */
#include <algorithm>

#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;
using Status = Initiative::Status;

// The step whose order a work takes over from, by the table of hand-overs.
std::optional<Work> handedOnBy(const Work& work) {
    // Work without an entry, such as a proposal, has no predecessor here, and workSubmission then
    // falls back on the phase plan.
    switch (work.kind) {
        case Kind::build:
        case Kind::content:
        case Kind::leads:
        case Kind::purchaseCheck:
        case Kind::actualCost: return Work(Kind::proposal);
        case Kind::operations: return Work(Kind::build);
        case Kind::tech:
        case Kind::supply:
        case Kind::market:
        case Kind::sales:
        case Kind::cost: return Work(Kind::plan);
        default: return std::nullopt;
    }
}

}  // namespace

Workspace::Submission Workspace::workSubmission(const Work& work, const Initiative& initiative, const Role& member) const {
    const Initiative::Step* source = nullptr;
    // A correction review goes before the table. If the next check drops it, the table is not
    // consulted as a second choice.
    if (initiative.correctionReview) source = &*initiative.correctionReview;
    else if (const auto earlier = handedOnBy(work)) source = initiative.step(*earlier);
    // A step hands over only when it is done and someone else did it; a member is not named as
    // handing work to themselves. Clearing the source also opens the way to the plan branch below.
    if (source && (source->status != Status::done || source->member == member.rawValue)) source = nullptr;
    const std::optional<PhasePlan> plan = initiative.job(work) ? initiative.phase : std::nullopt;

    Submission submission;
    submission.to = member;
    submission.context = initiative.background(work);
    submission.automatic = true;
    if (work == Work(Kind::research)) submission.web = initiative.searchesPublicSources();
    if (source) {
        submission.by = source->member;
        submission.parent = source->run;
    } else if (plan) {
        submission.by = plan->reviewer;
        submission.parent = plan->source;
    }
    return submission;
}

std::optional<UUID> Workspace::settle(const Run& run, std::vector<Initiative>& initiatives) const {
    // Only a running step matches, so a run whose step has already left that status changes
    // nothing.
    const auto owning = std::find_if(initiatives.begin(), initiatives.end(), [&](const Initiative& initiative) {
        return std::any_of(initiative.steps.begin(), initiative.steps.end(), [&](const Initiative::Step& step) {
            return step.run == run.id && step.status == Status::running;
        });
    });
    if (owning == initiatives.end()) return std::nullopt;
    // The newest event of the run decides. If it is not a report, the search stops there and does
    // not go back to an older one.
    const auto event = std::find_if(events.rbegin(), events.rend(), [&](const GroupEvent& e) { return e.run == run.id; });
    if (event == events.rend()) return std::nullopt;
    const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
    if (report == nullptr) return std::nullopt;

    const std::vector<Decision> open = openDecisions();
    // A report that ends with the marker and the text of one of the same member's open decisions
    // means the run stopped to ask. Walking backwards prefers the decision listed last when two
    // have the same wording.
    for (auto decision = open.rbegin(); decision != open.rend(); ++decision) {
        if (decision->employeeID != report->role.rawValue) continue;
        if (!report->text.ends_with(std::string(decisionAsked) + decision->question)) continue;
        // The initiative is changed here too, although the caller gets nullopt: an identifier
        // comes back only when the run's report was filed as finished.
        owning->asked(run.id, decision->id);
        return std::nullopt;
    }
    owning->finished(run.id, report->text);
    return owning->id;
}

void Workspace::refresh(std::vector<Initiative>& initiatives) const {
    // Queued runs count as alive beside the current ones; without them, a step still waiting its
    // turn would be reported as lost.
    std::set<UUID> alive;
    for (const auto& [role, state] : roles) {
        if (state.current) alive.insert(state.current->id);
        for (const Run& queued : state.pending) alive.insert(queued.id);
    }
    std::set<UUID> questions;
    for (const Decision& decision : openDecisions()) questions.insert(decision.id);
    for (Initiative& initiative : initiatives) initiative.lost(alive, questions);
}

std::optional<UUID> Workspace::latestRun(const std::string& member) const {
    for (const auto& [role, state] : roles) {
        if (role.rawValue != member) continue;
        // The back of the queue was added after the current run, so the current one counts only
        // when nothing is queued.
        if (!state.pending.empty()) return state.pending.back().id;
        if (state.current) return state.current->id;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace brivel
