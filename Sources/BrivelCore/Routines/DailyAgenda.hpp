#pragma once

#include <optional>

#include "BrivelCore/Dispatch/Assignment.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Memory/RunRecord.hpp"

namespace brivel {

// The day's agenda.
struct DailyAgenda {
    // One dispatched run as the agenda and the result lists show it.
    struct Task {
        UUID id;                          // the run
        Assignment assignment;            // its work order; `role` is the member
        std::optional<RunRecord> record;  // once the run has finished or stopped

        bool operator==(const Task&) const = default;
    };
};

}  // namespace brivel
