#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"

namespace brivel {

struct Business;
class Workspace;

// One dispatched run as the agenda and the result lists show it. A type of its own, not nested,
// so that Workspace.hpp can declare it ahead.
struct AgendaTask {
    UUID id;                          // the run
    Assignment assignment;            // its work order; `role` is the member
    std::optional<RunRecord> record;  // once the run has finished or stopped

    bool operator==(const AgendaTask&) const = default;
};

// The view of one calendar day: the routines planned for it or started on it, the work
// dispatched to members that ran that day (or still runs, when the day is today), each routine's
// newest run, the runs that wait for a decision of the user, and the user's todos due that day.
// A snapshot computed anew on each call; nothing is stored.
class DailyAgenda {
public:
    using Task = AgendaTask;

    // The agenda of the day that contains `day` in `calendar` (whose zone decides where days
    // begin); `now` tells whether that day is today. Never fails.
    DailyAgenda(Date day, const Business& business, const Workspace& workspace, Date now, const Calendar& calendar);

    // Ordered by their minute of the day, earliest first; routines of the same minute keep their
    // stored order.
    const std::vector<Routine>& routines() const { return routines_; }
    // Runs still in progress (today only) first, then runs with a record of the day; each part
    // newest dispatch first.
    const std::vector<Task>& tasks() const { return tasks_; }
    // Routine id → its newest run of the day.
    const std::map<UUID, Task>& latestAttempts() const { return latestAttempts_; }
    // Run id → the open decision the run waits for.
    const std::map<UUID, UUID>& pendingDecisions() const { return pendingDecisions_; }
    // Open todos of the user due that day, earliest first.
    const std::vector<Todo>& todos() const { return todos_; }

    // The entries shown: routines, tasks and todos (the two maps are not counted).
    std::size_t count() const { return routines_.size() + tasks_.size() + todos_.size(); }

private:
    std::vector<Routine> routines_;
    std::vector<Task> tasks_;
    std::map<UUID, Task> latestAttempts_;
    std::map<UUID, UUID> pendingDecisions_;
    std::vector<Todo> todos_;
};

}  // namespace brivel
