/*
 * Carries a routine from its start to its outcome: it prepares the submission, then turns the end
 * of the run into a saved result, a planned retry or a notice. The run id held in the routine
 * links these steps. Settling matches a finished run by that id, refreshing compares it with the
 * runs the roles still hold, and both clear it, so one run is accounted for once. A failure leaves
 * its reason in the routine's problem, and a notice goes out only when no retry is pending.
 */
#include <algorithm>
#include <filesystem>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The map is keyed by role, not by raw value, so this scans it. The pointer refers to the key
// inside the map and holds only while that entry stays; null means no member is set or none
// matches.
const Role* memberOf(const std::map<Role, RoleState>& roles, const std::optional<std::string>& member) {
    if (!member) return nullptr;
    for (const auto& [role, state] : roles) {
        if (role.rawValue == *member) return &role;
    }
    return nullptr;
}

// The folder with the user's home folder written "~", as the confirmation shows it.
std::string abbreviated(const std::string& folder) {
    const std::string home = Paths::home().string();
    // With an empty home, each absolute path would pass the prefix test below, and "/tmp" would
    // show as "~/tmp".
    if (home.empty() || home == "/") return folder;
    if (folder == home) return "~";
    // The added slash keeps a sibling out: with home "/home/a", the folder "/home/ab" stays whole.
    if (folder.starts_with(home + "/")) return "~" + folder.substr(home.size());
    return folder;
}

// The failed tries a notice reports: those before this failure and this one. Read before
// `again` runs, which clears the count when the routine gives up.
std::int64_t failedTries(const Routine& routine) { return routine.tries.value_or(0) + 1; }

}  // namespace

// Queued runs count too, so a routine waiting behind other work isn't taken for interrupted.
bool Workspace::alive(const UUID& run) const {
    return std::any_of(roles.begin(), roles.end(), [&](const auto& entry) {
        const RoleState& state = entry.second;
        return (state.current && state.current->id == run) ||
               std::any_of(state.pending.begin(), state.pending.end(), [&](const Run& queued) { return queued.id == run; });
    });
}

std::optional<Workspace::Submission> Workspace::routineSubmission(Routine& routine, Date now) {
    const Calendar calendar = Calendar::current();
    const DateComponents components = calendar.components(now);
    // A retry that starts before the routine's minute (just after midnight) still belongs to the
    // day it retries.
    if (!routine.retry || components.hour * 60 + components.minute >= routine.at) {
        // For a routine at 23:50 (minute 1430) retried at 00:10 (minute 10), 10 is below 1430, so
        // the day stays yesterday's.
        routine.day = Routine::dayKey(now, calendar);
    }
    routine.began = now;
    routine.offset = calendar.timeZone().secondsFromGMT(now) / 3600;
    // A start without a planned retry, or ahead of it, begins a new count. This must read the
    // retry before the next line clears it.
    if (!routine.retry || now < *routine.retry) routine.tries.reset();
    routine.retry.reset();
    // From here an empty result comes with a problem saying why; the day and start time are
    // already updated by then.
    routine.problem.reset();

    const Role* member = memberOf(roles, routine.member);
    if (member == nullptr) {
        routine.problem = "负责的成员已不在团队里";
        return std::nullopt;
    }
    const RoleState& state = roles.at(*member);
    if (state.isCached()) {
        routine.problem = member->shortName() + "在缓存区，没有派出";
        return std::nullopt;
    }
    if (!state.directory) {
        routine.problem = member->shortName() + "还没有绑定项目";
        return std::nullopt;
    }

    Submission submission;
    submission.to = *member;
    submission.context = routine.background(now, routine.previous());
    submission.automatic = true;
    submission.web = routine.web;
    return submission;
}

void Workspace::recordRoutine(std::string_view request, const Routine& routine) {
    const Role* member = memberOf(roles, routine.member);
    const std::string name = member != nullptr ? member->title : "成员";

    GroupEvent asked;
    asked.kind = GroupEvent::Kind::user(std::string(request));
    asked.sentAt = Date::now();
    events.push_back(std::move(asked));

    GroupEvent confirmed;
    confirmed.kind = GroupEvent::Kind::clarify("已设好「" + routine.title + "」：" + routine.rhythm() + " " + routine.time() +
                                               "由" + name + "执行，结果存到 " + abbreviated(routine.folder) +
                                               "。在日程中心查看当天结果，点员工卡片管理定时任务。");
    confirmed.automatic = true;
    events.push_back(std::move(confirmed));
}

void Workspace::settle(const Run& run, const std::optional<std::string>& reply, const std::optional<std::string>& problem,
                       bool stopped, Business& business, Date now) {
    if (!business.routines) return;
    const auto found = std::find_if(business.routines->begin(), business.routines->end(),
                                    [&](const Routine& routine) { return routine.run == run.id; });
    if (found == business.routines->end()) return;
    Routine& routine = *found;
    // Cleared before the outcome is known, so a second call for the same run finds no routine.
    routine.run.reset();

    std::optional<std::string> failure = problem;
    std::string path;
    if (!failure) {
        // Only the text part of the split reply is kept, and a blank one counts as a failure, so
        // no empty result is written.
        const std::string text = Text::trimmed(MemoryNotes::split(reply.value_or("")).text);
        if (text.empty()) {
            failure = "没有返回正文";
        } else {
            try {
                path = routine.write(text, now);
            } catch (const ClientError& error) {
                failure = error.message();
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
    }

    std::optional<std::int64_t> tries;
    if (!failure) {
        routine.file = path;
        // The routine's own day comes first, so a retry finishing after midnight is filed under
        // the day it retries.
        routine.fileDay = routine.day ? *routine.day : Routine::dayKey(routine.began.value_or(now), Calendar::current());
        routine.problem.reset();
        routine.since = routine.began.value_or(now);
        routine.tries.reset();
    } else {
        routine.problem = failure;
        // With two earlier failures stored, this gives 3; with none, 1.
        tries = failedTries(routine);
        // A stopped run plans no retry here.
        if (!stopped) routine.again(now);
    }

    if (routine.retry) return;  // the notice waits until the routine gives up for the day
    if (routine.problem) {
        business.remind(routine, now, tries);
    } else {
        business.clearRoutineNotice(routine.id);
    }
}

void Workspace::refresh(Business& business, Date now) {
    if (!business.routines) return;
    for (Routine& routine : *business.routines) {
        // A run must be held by a role before this is called, or it is marked as interrupted.
        if (!routine.run || alive(*routine.run)) continue;
        routine.run.reset();
        routine.problem = "中途停下了，没有做完";
        const std::int64_t tries = failedTries(routine);
        routine.again(now);
        if (!routine.retry) business.remind(routine, now, tries);
    }
}

}  // namespace brivel
