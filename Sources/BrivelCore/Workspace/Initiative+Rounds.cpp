/*
 * Drives an initiative's steps through their rounds. ready() names the works that may start, and
 * started(), asked(), answered() and finished() then move a step along, matched by its run or
 * question. Failures, absent members, retries and rework change steps in place, and the next
 * ready() follows from the new statuses, as no position is stored. When the last preparing round
 * is finished, settle() hands over to the deciding stage.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;
using Status = Initiative::Status;

// Absent counts as finished so that an optional duty nobody fills does not hold up the round;
// failed does not.
bool finishedStatus(Status status) { return status == Status::done || status == Status::absent; }

bool contains(const std::vector<Work>& works, const Work& work) {
    return std::find(works.begin(), works.end(), work) != works.end();
}

// Hand-edited records may name a work without a step; such a work counts as absent.
bool finishedOrMissing(const Initiative::Step* step) { return step == nullptr || finishedStatus(step->status); }

}  // namespace

// Works in one inner list may run side by side; each list waits for the one before it.
const std::vector<std::vector<Work>>& Initiative::preparing() {
    static const std::vector<std::vector<Work>> rounds{
        {Kind::research},
        {Kind::plan},
        {Kind::tech, Kind::supply, Kind::market, Kind::sales},
        {Kind::cost},
        {Kind::proposal},
    };
    return rounds;
}

// The pointer leads into `steps` and is valid only while that vector is not resized.
const Initiative::Step* Initiative::step(const Work& work) const {
    for (const Step& candidate : steps)
        if (candidate.work == work) return &candidate;
    return nullptr;
}

Initiative::Step* Initiative::mutableStep(const Work& work) {
    return const_cast<Step*>(static_cast<const Initiative*>(this)->step(work));
}

// Without a phase the rounds come from a fixed table, cut down to works that have a step. With a
// phase they are built from its jobs by priority, and acceptance always comes last.
std::vector<std::vector<Work>> Initiative::running() const {
    std::vector<std::vector<Work>> rounds;
    if (!phase) {
        const std::vector<std::vector<Work>> table{
            {Kind::build},
            {Kind::operations, Kind::purchaseCheck, Kind::actualCost},
            {Kind::content},
            {Kind::leads},
            {Kind::acceptance},
        };
        for (const auto& candidates : table) {
            std::vector<Work> round;
            for (const Work& work : candidates)
                if (step(work) != nullptr) round.push_back(work);
            // May be empty; ready() passes over an empty round as finished.
            rounds.push_back(std::move(round));
        }
        return rounds;
    }
    // Jobs that write never share a round, while those that only read run together with the first
    // writer. With readers A and D and writers B and C in P0, the rounds are A, D, B and then C;
    // P1 starts after that.
    for (std::string_view priority : {"P0", "P1", "P2"}) {
        std::vector<Work> reading;
        std::vector<Work> writing;
        for (std::size_t i = 0; i < phase->jobs.size(); ++i) {
            const PhasePlan::Job& job = phase->jobs[i];
            if (job.priority != priority) continue;
            (job.writes ? writing : reading).push_back(Work::package(i));
        }
        if (reading.empty() && writing.empty()) continue;
        std::vector<Work> first = reading;
        if (!writing.empty()) first.push_back(writing.front());
        rounds.push_back(std::move(first));
        for (std::size_t i = 1; i < writing.size(); ++i) rounds.push_back({writing[i]});
    }
    rounds.push_back({Kind::acceptance});
    return rounds;
}

// Every other stage has no rounds, so a parked or deciding initiative offers no work.
std::vector<std::vector<Work>> Initiative::rounds() const {
    if (stage == Stage::preparing) return preparing();
    if (stage == Stage::running) return running();
    return {};
}

std::vector<Work> Initiative::execution() const {
    std::vector<Work> works;
    for (const auto& round : running()) works.insert(works.end(), round.begin(), round.end());
    return works;
}

// Looks only at the first unfinished round. With tech running, supply failed and market waiting it
// returns market; the failed work keeps later rounds closed until it is retried.
std::vector<Work> Initiative::ready() const {
    for (const auto& round : rounds()) {
        if (std::all_of(round.begin(), round.end(), [&](const Work& work) { return finishedOrMissing(step(work)); }))
            continue;
        std::vector<Work> waiting;
        for (const Work& work : round) {
            const Step* candidate = step(work);
            if (candidate != nullptr && candidate->status == Status::waiting) waiting.push_back(work);
        }
        return waiting;
    }
    return {};
}

// Clears the question and result of an earlier attempt, so nothing old is shown beside the new
// run.
void Initiative::started(const Work& work, const Role& by, const UUID& run) {
    Step* target = mutableStep(work);
    if (target == nullptr) return;
    target->run = run;
    target->question.reset();
    target->status = Status::running;
    target->member = by.rawValue;
    target->result.clear();
}

void Initiative::asked(const UUID& run, const UUID& question) {
    const auto found = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.run == run; });
    if (found == steps.end()) return;
    Step* target = mutableStep(found->work);
    target->status = Status::asking;
    target->question = question;
}

// The work goes on under a new run, and finished() will accept only that one from here on.
void Initiative::answered(const UUID& question, const UUID& run) {
    const auto found = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.question == question; });
    if (found == steps.end()) return;
    Step* target = mutableStep(found->work);
    target->run = run;
    target->question.reset();
    target->status = Status::running;
}

// The step must still be running under this run, so a late result for one already failed, reset or
// asking is dropped.
void Initiative::finished(const UUID& run, const std::string& result) {
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&](const Step& s) { return s.run == run && s.status == Status::running; });
    if (found == steps.end()) return;
    const Work work = found->work;
    if (work == Work(Kind::research)) {
        // Incomplete research fails with the gap put before its text. The stage stays preparing
        // and the plan cannot start.
        if (const auto gap = researchGap(result)) {
            Step* research = mutableStep(work);
            research->status = Status::failed;
            research->result = *gap + "\n" + result;
            return;
        }
    } else if (work == Work(Kind::acceptance) && trial) {
        // A copy, because acceptRework() resets the very step `found` points to.
        const Step acceptance = *found;
        if (acceptRework(acceptance, result)) return;
    }
    Step* target = mutableStep(work);
    target->status = Status::done;
    target->result = result;
    settle();
}

// Treats an acceptance whose last line starts with 【返工】 as a return of one work. False means the
// line does not qualify, and finished() then records the acceptance as done.
bool Initiative::acceptRework(const Step& acceptance, const std::string& report) {
    const std::string trimmedReport = Text::trimmed(report);
    const auto reportLines = Text::lines(trimmedReport);
    const std::string_view line = reportLines.back();
    constexpr std::string_view marker = "【返工】";
    // One correction at a time: a second return is not taken while `correction` is set, nor once
    // evidence was added.
    if (!line.starts_with(marker) || correction || evidence) return false;

    const std::u32string rest = Text::codePoints(line.substr(marker.size()));
    std::size_t start = 0;
    while (start < rest.size() && Text::isWhitespaceOrLineBreak(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !Text::isWhitespaceOrLineBreak(rest[end])) ++end;
    // A first word, one white-space character, and more text.
    if (end == start || end + 1 >= rest.size()) return false;
    const auto reworked = Work::fromRawValue(Text::utf8(std::u32string_view(rest).substr(start, end - start)));
    // Only another work of the execution rounds can be sent back, and only if it was done.
    if (!reworked || *reworked == Work(Kind::acceptance) || !contains(execution(), *reworked)) return false;
    const Step* reworkedStep = step(*reworked);
    if (reworkedStep == nullptr || reworkedStep->status != Status::done) return false;

    correction = std::string(line);
    Step review = acceptance;
    review.result = report;
    review.status = Status::done;
    // Keeps the report, since the acceptance step itself is reset below.
    correctionReview = review;

    // Everything that builds on the returned work is redone with it, and acceptance in every case.
    std::vector<Work> redo{*reworked, Kind::acceptance};
    switch (reworked->kind) {
        case Kind::build:
            redo.insert(redo.end(), {Kind::operations, Kind::purchaseCheck, Kind::actualCost, Kind::content, Kind::leads});
            break;
        case Kind::operations:
        case Kind::purchaseCheck:
        case Kind::actualCost:
            redo.insert(redo.end(), {Kind::content, Kind::leads});
            break;
        case Kind::content:
            redo.push_back(Kind::leads);
            break;
        case Kind::package:
            if (const auto reworkedJob = job(*reworked)) {
                // Priorities compare as text, P0 before P1 before P2: returning a P1 job redoes
                // the P2 jobs but not its P1 neighbours.
                for (std::size_t k = 0; k < phase->jobs.size(); ++k)
                    if (phase->jobs[k].priority > reworkedJob->priority) redo.push_back(Work::package(k));
            }
            break;
        default:
            break;
    }
    for (Step& candidate : steps)
        if (contains(redo, candidate.work)) candidate = freshStep(candidate.work);
    return true;
}

// Fails steps whose run or question no longer exists, so they can be retried instead of waiting
// forever.
void Initiative::lost(const std::set<UUID>& alive, const std::set<UUID>& questions) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& candidate = steps[i];
        bool gone = false;
        if (candidate.status == Status::running) gone = !candidate.run || !alive.contains(*candidate.run);
        else if (candidate.status == Status::asking)
            gone = !candidate.question || !questions.contains(*candidate.question);
        if (!gone) continue;
        Step* target = mutableStep(candidate.work);
        target->status = Status::failed;
        target->result = "没有完成。可以重试。";
    }
}

void Initiative::absent(const Work& work) {
    // In a phase, for the build and for required works a missing member is a failure that stops
    // the round; elsewhere the work is passed over.
    const bool blocking = phase || work == Work(Kind::build) || work.required();
    if (Step* target = mutableStep(work)) {
        target->status = blocking ? Status::failed : Status::absent;
        target->result = "还没有" + std::string(work.duty()) + "成员。";
    }
    settle();
}

void Initiative::retry(const Work& work) {
    if (stage != Stage::preparing && stage != Stage::deciding && stage != Stage::running) return;
    if (std::none_of(steps.begin(), steps.end(), [&](const Step& s) {
            return s.work == work && (s.status == Status::failed || s.status == Status::absent);
        }))
        return;
    *mutableStep(work) = freshStep(work);
    // An acceptance judged the earlier state, so it starts afresh as well.
    if (stage == Stage::running && work != Work(Kind::acceptance)) {
        if (Step* acceptance = mutableStep(Kind::acceptance)) *acceptance = freshStep(Kind::acceptance);
    }
    const std::vector<Work> reviews{Kind::tech, Kind::supply, Kind::market, Kind::sales, Kind::cost};
    // A repeated review changes the figures that cost and proposal rest on, so preparation reopens
    // and both wait again. Retrying cost itself skips it here, as it was just renewed.
    if (stage == Stage::deciding && contains(reviews, work)) {
        stage = Stage::preparing;
        for (const Work later : {Work(Kind::cost), Work(Kind::proposal)}) {
            if (later == work) continue;
            if (Step* target = mutableStep(later)) {
                target->status = Status::waiting;
                target->result.clear();
            }
        }
    }
}

void Initiative::supplementResearch(std::string_view notes, bool publicResearch) {
    if (stage != Stage::preparing) return;
    if (std::none_of(steps.begin(), steps.end(), [](const Step& s) {
            return s.work == Work(Kind::research) && s.status == Status::failed;
        }))
        return;
    // Each call sets the permission anew; one given earlier does not carry over.
    if (publicResearch) this->publicResearch = true;
    else this->publicResearch.reset();
    // Replaces earlier notes and keeps at most the first 8000 characters.
    researchNotes = Text::characterPrefix(notes, 8000);
    retry(Kind::research);
}

// Only preparing works are reported, so an absent work of the execution rounds is not listed.
std::vector<std::string> Initiative::absentDuties() const {
    std::vector<std::string> duties;
    for (const Step& candidate : steps) {
        if (candidate.status != Status::absent) continue;
        for (const auto& round : preparing())
            if (contains(round, candidate.work)) duties.emplace_back(candidate.work.duty());
    }
    return duties;
}

// Must run after each change that can finish a step; a single failed, waiting, running or asking
// work keeps the stage.
void Initiative::settle() {
    if (stage != Stage::preparing) return;
    for (const auto& round : preparing())
        for (const Work& work : round)
            if (!finishedOrMissing(step(work))) return;
    stage = Stage::deciding;
}

// Identifies the current finished acceptance by its run. It is empty while acceptance is open and
// differs after a new one, which ties approvals to a single review.
std::optional<UUID> Initiative::reviewID() const {
    for (const Step& candidate : steps)
        if (candidate.work == Work(Kind::acceptance) && candidate.status == Status::done) return candidate.run;
    return std::nullopt;
}

}  // namespace brivel
