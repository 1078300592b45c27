#pragma once

#include <chrono>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

// Carries out one member's run and returns its report text.
class RoleRunner {
public:
    virtual ~RoleRunner() = default;

    // Blocks until the report is ready; throws CancellationError when cancelled first.
    virtual std::string run(const Run& run, const Cancellation& cancellation) const = 0;
};

// Canned reports for the demonstration team, so the workbench can be tried without any agent
// tool: each run waits a moment as real work would, then reports.
class SimulatedRunner final : public RoleRunner {
public:
    std::string run(const Run& run, const Cancellation& cancellation) const override;

    // How long a run of `member` takes: 2 seconds for the sample member tutor, 4 for any other.
    static std::chrono::seconds delay(const Role& member);
    // The report of a run of `member`.
    static std::string report(const Role& member);
};

}  // namespace brivel
