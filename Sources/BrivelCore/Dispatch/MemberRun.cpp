/*
 * Carries a member's run from its input to its report. `prepare` reads the workspace and fills the
 * input, `perform` calls the client without touching the workspace, and `finish` writes the answer
 * back. Each step takes over the value of the one before, so a run passes through them once and in
 * this order. `carry` does this for all the runs one message starts.
 */
#include "BrivelCore/Dispatch/MemberRun.hpp"

#include <tuple>

#include "BrivelCore/Dispatch/Handoff.hpp"
#include "BrivelCore/Memory/DirectTalk.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"

namespace brivel {

MemberRun prepare(const Workspace& workspace, Run run, const RunSetting& setting) {
    const Role& member = run.assignment.role;
    const RoleState& state = workspace.roles.at(member);
    AgentRun input;
    input.assignment = run.assignment;
    input.directory = state.directory.value_or("");
    input.thread = state.thread();
    // A branch's message resumes the branch's own session, or starts one with its history; the
    // member's main session is not the branch's.
    if (run.assignment.branch) std::tie(input.assignment, input.thread) = workspace.branchExecution(run.assignment);
    input.timeout = setting.timeout;
    input.silence = setting.silence;
    input.referenceDatabase = setting.referenceDatabase;
    // The brief stays in the input so that `perform` can pass the same text on to the ending.
    input.memory = workspace.memoryBrief(member, state.engine, {}, true);
    if (const auto handoff = workspace.handoff(member, state.engine, run.assignment, std::nullopt)) {
        input.handoff = handoff->background();
    }
    if (const auto direct = workspace.directTalk(member, state.engine, setting.turns)) input.direct = direct->background();
    // The input took its own copy of the assignment above, so the run can be moved away here.
    return {std::move(run), std::move(input)};
}

AnsweredRun perform(const AgentClient& client, MemberRun run, const Cancellation& cancellation) {
    Workspace::Ending ending;
    // Taken before the call, which returns only with the reply; the memory brief is likewise moved
    // out only after the client has used it.
    ending.started = Date::now();
    AgentReply reply = client.run(run.input, cancellation);
    ending.thread = reply.thread;
    ending.memory = std::move(run.input.memory);
    return {std::move(run.run), std::move(reply.text), std::move(ending)};
}

std::optional<Run> finish(Workspace& workspace, const AnsweredRun& answered) {
    return workspace.finish(answered.run, answered.reply, answered.ending);
}

std::vector<Run> carry(Workspace& workspace, std::string_view message, const Workspace::Submission& submission,
                       const AgentClient& client, const RunSetting& setting, const Cancellation& cancellation) {
    std::vector<Run> next;
    // Runs go one at a time, so each `prepare` sees the workspace as the earlier `finish` left it.
    // An exception ends the loop: later runs are not performed, while earlier ones stay finished.
    for (Run& run : workspace.submit(message, submission)) {
        if (auto after = finish(workspace, perform(client, prepare(workspace, std::move(run), setting), cancellation))) {
            next.push_back(std::move(*after));
        }
    }
    return next;
}

}  // namespace brivel
