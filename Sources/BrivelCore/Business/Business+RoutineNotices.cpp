/*
 * Maintains the failure notices of routines: remind refreshes the first unhandled notice or puts a
 * new one in front, and clearRoutineNotice drops the unhandled ones.
 */
#include <algorithm>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {

void Business::remind(const Routine& routine, Date now, std::optional<std::int64_t> tries) {
    if (!routine.problem) return;
    const std::int64_t count = tries.value_or(routine.tries.value_or(0) >= 2 ? *routine.tries : 1);
    if (routineNotices) {
        for (RoutineNotice& notice : *routineNotices) {
            // A handled notice is passed over, so a further failure raises a new one; an updated
            // notice keeps its place and date.
            if (notice.routine != routine.id || notice.handled) continue;
            notice.title = routine.title;
            notice.problem = *routine.problem;
            notice.tries = count;
            return;
        }
    } else {
        routineNotices.emplace();
    }
    routineNotices->insert(routineNotices->begin(), RoutineNotice(routine.id, routine.title, *routine.problem, count, now));
}

void Business::clearRoutineNotice(const UUID& routine) {
    if (!routineNotices) return;
    std::erase_if(*routineNotices,
                  [&](const RoutineNotice& notice) { return notice.routine == routine && !notice.handled; });
}

}  // namespace brivel
