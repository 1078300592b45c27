#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// The record of one finished or stopped run of an employee. Stored column by column, it has no
// JSON form of its own.
struct RunRecord {
    enum class Outcome { completed, stopped };

    UUID id;                 // the run's identifier, also the record's identity
    std::string employeeID;  // the role that ran
    std::string employee;    // its display name at the time
    Engine engine = Engine::codex;
    std::string directory;  // the project folder the run worked in
    std::optional<UUID> thread;
    std::optional<Date> started;  // absent in records made without a start time
    Date finished;
    Outcome outcome = Outcome::completed;
    std::string instruction;
    std::optional<std::vector<std::string>> files;  // paths recorded as changed; absent when none were

    bool operator==(const RunRecord&) const = default;
};

inline constexpr RawValues<RunRecord::Outcome, 2> runOutcomeRawValues("Outcome", {
    {RunRecord::Outcome::completed, "completed"},
    {RunRecord::Outcome::stopped, "stopped"},
});

inline std::string_view rawValue(RunRecord::Outcome outcome) { return runOutcomeRawValues.rawValue(outcome); }

}  // namespace brivel
