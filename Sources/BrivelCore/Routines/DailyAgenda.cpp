#include "BrivelCore/Routines/DailyAgenda.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Routines/RunKey.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using RunSet = std::unordered_set<UUID, RunKey::Hash, RunKey::Equal>;

// What a report that asks for the decision says of it: the notice of a hire or capability
// proposal, else the question itself.
std::string titleOf(const Decision& decision) {
    // The result is compared with whole pieces from askedIn, so it has to equal the text a report
    // puts after the marker.
    if (const auto hire = HireRequest::fromQuestion(decision.question)) return hire->notice();
    if (const auto capability = CapabilityRequest::fromQuestion(decision.question)) return capability->notice();
    return decision.question;
}

// The trimmed pieces of a report after each decision marker.
std::vector<std::string> askedIn(std::string_view text) {
    // With M as the marker, "x M a M b" gives "a" and "b"; text before the first marker is
    // dropped, and a marker at the very end gives an empty piece.
    std::vector<std::string> pieces;
    std::size_t at = text.find(decisionAsked);
    while (at != std::string_view::npos) {
        const std::size_t start = at + decisionAsked.size();
        at = text.find(decisionAsked, start);
        pieces.push_back(Text::trimmed(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    }
    return pieces;
}

}  // namespace

DailyAgenda::DailyAgenda(Date day, const Business& business, const Workspace& workspace, Date now,
                         const Calendar& calendar) {
    const int weekday = calendar.weekday(day);
    const std::string key = Routine::dayKey(day, calendar);

    for (Todo& todo : business.userTodos()) {
        if (!todo.done && todo.due && calendar.isSameDay(*todo.due, day)) todos_.push_back(std::move(todo));
    }
    std::stable_sort(todos_.begin(), todos_.end(), Todo::earlier);

    const std::vector<Decision> open = workspace.openDecisions();
    std::set<UUID> openIDs;
    // titles[i] belongs to open[i]; the text match below relies on this shared index.
    std::vector<std::string> titles;
    for (const Decision& decision : open) {
        openIDs.insert(decision.id);
        titles.push_back(titleOf(decision));
    }

    const std::vector<Routine> noRoutines;
    const std::vector<Routine>& stored = business.routines ? *business.routines : noRoutines;
    // Keeps the first run of each routine's history, so that its waiting decision is found even if
    // it started on another day.
    RunSet newest;
    for (auto& [routine, runs] : workspace.routineHistory(stored, key, business)) {
        if (runs.empty()) continue;
        // The identifier is copied before the run is moved from in the next statement.
        newest.insert(runs.front().id);
        latestAttempts_.emplace(routine, std::move(runs.front()));
    }

    // The calendar always gives a day's interval here, so the reduced agenda of a calendar
    // without one never arises.
    const DateInterval interval = calendar.dayInterval(day);
    std::unordered_map<UUID, const RunRecord*, RunKey::Hash, RunKey::Equal> ofDay;
    for (const RunRecord& record : workspace.runs) {
        // A run without a start time is placed by its finish.
        const Date start = record.started.value_or(record.finished);
        // The interval is half-open: a run starting exactly at the next midnight belongs to the
        // next day, while one from 23:50 to 00:10 counts for the day it began. The pointers refer
        // into the workspace's list, which stays unchanged here, and a Task takes a copy of the
        // record.
        if (interval.start <= start && start < interval.end) ofDay[record.id] = &record;  // the later record wins
    }
    const bool today = calendar.isSameDay(day, now);
    RunSet questions;
    for (const ResultFeedback& note : business.resultFeedback.value_or(std::vector<ResultFeedback>())) {
        if (note.questionRun) questions.insert(*note.questionRun);
    }
    // The runs members hold now; only these can be in progress.
    RunSet live;
    // For another day the set stays empty, so no task can be in progress there.
    if (today) {
        for (const auto& [role, state] : workspace.roles) {
            if (state.current) live.insert(state.current->id);
            for (const Run& run : state.pending) live.insert(run.id);
        }
    }

    std::set<UUID> started;
    // Kept apart because the walk meets both kinds mixed; within each, the newest dispatch comes
    // first.
    std::vector<Task> inProgress;
    std::vector<Task> finished;
    for (auto event = workspace.events.rbegin(); event != workspace.events.rend(); ++event) {
        // Older events come later, so the oldest qualifying event of a run decides.
        if (event->run && !open.empty() && (ofDay.contains(*event->run) || newest.contains(*event->run))) {
            const UUID& run = *event->run;
            const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
            std::optional<UUID> waiting;
            bool decides = true;
            // Listed identifiers take precedence over the text. If none of them is open, the event
            // still decides, namely that the run waits for nothing.
            if (event->decisionIDs) {
                const auto first = std::find_if(event->decisionIDs->begin(), event->decisionIDs->end(),
                                                [&](const UUID& id) { return openIDs.contains(id); });
                if (first != event->decisionIDs->end()) waiting = *first;
            } else if (report != nullptr && report->text.find(decisionAsked) != std::string::npos) {
                const std::vector<std::string> asked = askedIn(report->text);
                for (std::size_t i = 0; i < open.size() && !waiting; ++i) {
                    const Decision& decision = open[i];
                    // The question alone could be asked by two members or in two projects, so
                    // member and directory must agree too. The comparison is with a whole piece,
                    // and the first open decision that fits ends the loop.
                    if (decision.employeeID == report->role.rawValue && event->routing &&
                        event->routing->directory == decision.project &&
                        std::find(asked.begin(), asked.end(), titles[i]) != asked.end()) {
                        waiting = decision.id;
                    }
                }
            } else {
                // An event that neither lists decisions nor asks for one leaves the run's entry
                // untouched.
                decides = false;
            }
            if (decides && waiting) {
                pendingDecisions_[run] = *waiting;
            } else if (decides) {
                // Needed because the walk runs backwards: if a newer event set an open decision
                // and an older one lists just closed ones, the entry must go again.
                pendingDecisions_.erase(run);
            }
        }

        if (event->routineOccurrence && event->routineOccurrence->day == key) started.insert(event->routineOccurrence->id);

        if (!event->runs) continue;
        // Most dispatched runs are neither of the day nor held now: their orders stay unread.
        if (std::none_of(event->runs->begin(), event->runs->end(),
                         [&](const UUID& run) { return ofDay.contains(run) || live.contains(run); })) {
            continue;
        }
        const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event->kind.value);
        if (dispatch == nullptr) continue;
        // Runs and orders belong together by position. With 3 runs and 2 orders, the first two
        // pairs are used and the third run is skipped.
        const std::size_t pairs = std::min(event->runs->size(), dispatch->orders.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            const UUID& run = (*event->runs)[i];
            const Assignment& order = dispatch->orders[i];
            // An order is left out if its run served a question about a result, or if it is
            // read-only and was dispatched automatically; either of these last two alone does not
            // suffice.
            if (questions.contains(run) || (event->automatic == true && order.readOnly == true)) continue;
            // The record is looked up first, so a run that is both recorded and still held is
            // listed once, with its record.
            if (const auto record = ofDay.find(run); record != ofDay.end()) {
                finished.push_back(Task{run, order, *record->second});
            } else if (today && live.contains(run) && workspace.progress(run, order.role)) {
                inProgress.push_back(Task{run, order, std::nullopt});
            }
        }
    }

    for (const Routine& routine : stored) {
        // An empty list of days means every weekday. A routine that is paused or planned for other
        // days still appears if an occurrence of it started on this day.
        const bool planned = !routine.paused && (routine.days.empty() || std::find(routine.days.begin(), routine.days.end(),
                                                                                   weekday) != routine.days.end());
        if (planned || started.contains(routine.id)) routines_.push_back(routine);
    }
    std::stable_sort(routines_.begin(), routines_.end(), [](const Routine& a, const Routine& b) { return a.at < b.at; });

    // Tasks in progress come before those with a record, whatever order their events had.
    tasks_ = std::move(inProgress);
    tasks_.insert(tasks_.end(), std::make_move_iterator(finished.begin()), std::make_move_iterator(finished.end()));
}

}  // namespace brivel
