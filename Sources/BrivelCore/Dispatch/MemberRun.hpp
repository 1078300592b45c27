#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Workspace/Run.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

struct AgentClient;

// A member's road from a message to its report, one step handing its value to the next:
// `Workspace::submit` gives the runs that start, `prepare` each run's input, `perform` the tool's
// answer as `finish` takes it, and `Workspace::finish` the report and the member's next run.
// `carry` strings the whole road.

// What a member's run is given besides what the team holds.
struct RunSetting {
    std::chrono::milliseconds timeout{0};  // overall deadline
    std::chrono::milliseconds silence{0};  // longest wait without progress (Codex)
    std::filesystem::path referenceDatabase;
    std::vector<ToolTurn> turns;  // the user's turns in the outside tools, for the direct talk
};

// A started run with what its tool is given.
struct MemberRun {
    Run run;
    AgentRun input;
};

// A run the tool has answered, as `finish` takes it.
struct AnsweredRun {
    Run run;
    std::string reply;
    Workspace::Ending ending;
};

// The run's input from its member's state on the member's own engine: its folder and session
// (for a branch's order, the branch's session and order as `Workspace::branchExecution` gives
// them, whose refusal is thrown), the memory brief, the hand-off and the direct talk. What else an order needs (its files, the
// earlier conversations it may offer, the member's modules) the caller adds to `input` before
// `perform`. Reads only.
MemberRun prepare(const Workspace& workspace, Run run, const RunSetting& setting);
// Runs the tool, which is the member's own engine's; the ending names the session the reply
// ended in, the memory brief the run was given and when it began. The client's refusals and
// stalls are thrown.
AnsweredRun perform(const AgentClient& client, MemberRun run, const Cancellation& cancellation = {});
// Closes the answered run (`Workspace::finish`); the member's next run, now current.
std::optional<Run> finish(Workspace& workspace, const AnsweredRun& answered);

// Submits the message and carries each run that starts to its report, with what `prepare` gives
// it; the runs that became current after them, for the caller to carry next. A failed run throws and stays its member's
// current run, for the caller to stop.
std::vector<Run> carry(Workspace& workspace, std::string_view message, const Workspace::Submission& submission,
                       const AgentClient& client, const RunSetting& setting, const Cancellation& cancellation = {});

}  // namespace brivel
