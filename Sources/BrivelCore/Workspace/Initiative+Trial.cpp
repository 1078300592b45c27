/*
 * Starts trial rounds and files away finished ones. startTrial either approves a deciding project
 * whose strategy allows the build, or archives a finished, idle round and lays out fresh steps.
 * Both ways end with the new trial installed and its two checking steps present.
 */
#include <algorithm>

#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;
using Status = Initiative::Status;

}  // namespace

ProjectTrial::Right Initiative::Work::trialRight() const {
    switch (kind) {
        case Kind::build: return ProjectTrial::Right::builds;
        case Kind::operations:
        case Kind::package: return ProjectTrial::Right::writes;
        // A kind added later gets reading rights until it is listed above.
        default: return ProjectTrial::Right::reads;
    }
}

bool Initiative::canRepeat() const {
    if (stage != Stage::running || !approved) return false;
    const std::vector<Work> works = execution();
    if (std::find(works.begin(), works.end(), Work(Kind::acceptance)) == works.end()) return false;
    const Step* acceptance = step(Kind::acceptance);
    if (acceptance == nullptr || acceptance->status != Status::done) return false;
    // Waiting and absent steps do not prevent a repeat.
    return std::none_of(steps.begin(), steps.end(), [](const Step& s) {
        return s.status == Status::running || s.status == Status::asking || s.status == Status::failed;
    });
}

void Initiative::archiveExecution() {
    evidence.reset();
    // One list serves both the copying and the erasing, so the steps that leave are those that
    // were archived.
    const std::vector<Work> works = execution();
    std::vector<Step> round;
    for (const Step& candidate : steps) {
        if (std::find(works.begin(), works.end(), candidate.work) == works.end()) continue;
        Step archived = candidate;
        // The title is written out now because startTrial clears the phase afterwards, and job
        // could no longer find it.
        if (const auto planned = job(candidate.work))
            archived.archivedTitle = planned->priority + " · " + planned->person + " · " + planned->task;
        round.push_back(std::move(archived));
    }
    if (!previousRounds) previousRounds.emplace();
    previousRounds->push_back(std::move(round));
    std::erase_if(steps, [&](const Step& s) { return std::find(works.begin(), works.end(), s.work) != works.end(); });
    correction.reset();
    correctionReview.reset();
}

void Initiative::startTrial(const ProjectTrial& newTrial) {
    const bool go = stage == Stage::deciding && strategy().allowsBuild();
    // A project already in a trial must also pass canComplete, hence have a passing acceptance
    // report.
    const bool repeat = canRepeat() && (!trial || canComplete());
    if (!go && !repeat) return;
    if (repeat) {
        archiveExecution();
        phase.reset();
        remainingPhase.reset();
        for (const Work work : {Kind::build, Kind::content, Kind::leads, Kind::operations, Kind::acceptance})
            steps.push_back(freshStep(work));
    } else {
        // approve tests the same conditions as go, so here it does take effect.
        approve(Date::now());
    }
    correction.reset();
    correctionReview.reset();
    trial = newTrial;
    // Added only when missing, so neither work gets a second step.
    for (const Work work : {Kind::purchaseCheck, Kind::actualCost})
        if (step(work) == nullptr) steps.push_back(freshStep(work));
}

void Initiative::dismissPhase(const UUID& source) {
    dismissedPhase = source;
    // complete refuses while a remaining phase is set, so dismissing it clears that block.
    remainingPhase.reset();
}

}  // namespace brivel
