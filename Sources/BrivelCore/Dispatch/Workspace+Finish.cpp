#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/DecisionBlock.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The paragraph break and words that put a question to the user after the report.
std::string waiting() { return "\n\n" + std::string(decisionAsked); }

std::string description(const std::exception& error) {
    if (const auto* client = dynamic_cast<const ClientError*>(&error)) return client->message();
    return error.what();
}

// The report of a live run: the reply's text, replaced by the outcome of a transfer block (the
// block is looked for before the archive line is added, which would otherwise hide it; an applied
// or failed transfer replaces the whole text anyway).
std::string liveReport(Workspace& workspace, const Run& run, const std::string& text, const Workspace::Ending& ending,
                       bool& transferRun) {
    std::string report = text;
    const auto block = ReplyBlocks::cut(Text::trimmed(report), ReplyBlocks::transferTag);
    transferRun = block.has_value() || run.assignment.transfers.has_value();
    bool replaced = false;
    if (!ending.isolated && transferRun) {
        try {
            report = workspace.transfer(run, block ? std::string_view(block->inner) : std::string_view());
        } catch (const std::exception& error) {
            report = "未调岗，所有员工卡片保持原样。" + description(error);
        }
        replaced = true;
    }
    if (ending.filed && !replaced) report += "\n\n**已归档：** " + *ending.filed;
    return report;
}

// The member on the engine that ran it, with the session and marks the run leaves.
RoleState seatedState(const RoleState& before, const Workspace::Ending& ending) {
    RoleState seated = before.seat(ending.on.value_or(before.engine));
    seated.setThread(ending.thread);
    if (ending.sync && ending.thread == ending.sync->branch && seated.linkedSource() == ending.sync->source) {
        seated.syncedTurn = ending.sync->through;
    }
    if (ending.origin && !supportsLinkedHistory(seated.engine)) seated.syncedTurn = ending.origin->through;
    if (ending.memory) Workspace::markRead(seated, *ending.memory);
    return seated;
}

void recordRun(Workspace& workspace, const Run& run, const Role& member, const RoleState& seated,
               const Workspace::Ending& ending) {
    if (!seated.directory) return;
    workspace.runs.push_back(RunRecord{run.id, member.rawValue, member.title, seated.engine, *seated.directory,
                                       seated.thread(), ending.started, Date::now(), RunRecord::Outcome::completed,
                                       run.assignment.instruction, ending.files});
}

// Each hire the reply asks for becomes an open decision, replacing the member's earlier ones for
// the same name or the same question.
void proposeHires(Workspace& workspace, const Role& member, const Assignment& order,
                  const std::vector<HireRequest>& hires, const std::string& folder, std::string& report) {
    for (const HireRequest& hire : hires) {
        for (auto& decision : workspace.decisions) {
            if (decision.status != Decision::Status::open || decision.employeeID != member.rawValue) continue;
            const auto earlier = HireRequest::fromQuestion(decision.question);
            if ((earlier && earlier->name == hire.name) || decision.question == order.context) {
                decision.status = Decision::Status::dismissed;
            }
        }
        report += waiting() + hire.notice();
        workspace.decisions.push_back(Decision{UUID(), member.rawValue, member.title, folder, hire.question(), {},
                                               Date::now(), Decision::Status::open, std::nullopt});
    }
}

// Whether a draft of the same name and duty still waits in review.
bool draftInReview(const Workspace& workspace, const CapabilityRequest& request) {
    const auto open = workspace.openDecisions();
    return std::any_of(open.begin(), open.end(), [&](const Decision& decision) {
        const auto earlier = CapabilityRequest::fromQuestion(decision.question);
        return earlier && Text::equalsIgnoringCase(earlier->name, request.name) && earlier->duty == request.duty;
    });
}

// Each skill draft the reply brings that passes the checks becomes an open decision, replacing
// earlier ones for the same skill or the same question.
void proposeSkills(Workspace& workspace, const Role& member, const Assignment& order,
                   const std::vector<MemoryNotes::SkillResult>& skills, const std::string& folder,
                   std::string& report) {
    const bool review = workspace.reviewMethod(order).has_value();
    for (const MemoryNotes::SkillResult& result : skills) {
        if (const auto* refused = std::get_if<ClientError>(&result)) {
            report += "\n\n**能力草案没有通过检查：** " + refused->message();
            continue;
        }
        const CapabilityRequest& request = std::get<CapabilityRequest>(result);
        try {
            workspace.check(request);
        } catch (const std::exception& error) {
            report += "\n\n**能力草案没有通过检查：** " + description(error);
            continue;
        }
        if (review && draftInReview(workspace, request)) {
            report += "\n\n同名草案仍在审核，保留原草案。";
            continue;
        }
        for (auto& decision : workspace.decisions) {
            if (decision.status != Decision::Status::open) continue;
            const auto earlier = CapabilityRequest::fromQuestion(decision.question);
            if (earlier && ((earlier->name == request.name && earlier->duty == request.duty) ||
                            decision.question == order.context)) {
                decision.status = Decision::Status::dismissed;
            }
        }
        report += waiting() + request.notice();
        workspace.decisions.push_back(Decision{UUID(), member.rawValue, member.title, folder, request.question(), {},
                                               Date::now(), Decision::Status::open, std::nullopt});
    }
}

// The reply's question to the user, asked once per member, folder and wording.
void askUser(Workspace& workspace, const Role& member, const DecisionBlock::Question& ask, const std::string& folder,
             std::string& report) {
    report += waiting() + ask.question;
    const bool asked = std::any_of(workspace.decisions.begin(), workspace.decisions.end(), [&](const Decision& decision) {
        return decision.status == Decision::Status::open && decision.employeeID == member.rawValue &&
               decision.project == folder && decision.question == ask.question;
    });
    if (!asked) {
        workspace.decisions.push_back(Decision{UUID(), member.rawValue, member.title, folder, ask.question, ask.options,
                                               Date::now(), Decision::Status::open, std::nullopt});
    }
}

// The topic words of the task's head, what later routing reads of the work the member finished.
std::set<std::string> taskTopics(const Assignment& order) {
    const std::string_view instruction = order.instruction;
    const std::string head = Text::characterPrefix(instruction.substr(0, instruction.find("\n\n")), 512);
    return TermSet::of(head);
}

// The report in the chat, with the decisions the run added.
GroupEvent reportEvent(const Workspace& workspace, const Role& member, std::string report, const Run& run,
                       std::optional<GroupEvent::Routing> routing, std::size_t decisionsBefore) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::report(member, std::move(report));
    if (run.assignment.branch) event.branchID = run.assignment.branch->id;
    if (workspace.live()) event.run = run.id;
    event.routing = std::move(routing);
    if (workspace.decisions.size() > decisionsBefore) {
        std::vector<UUID> added;
        for (std::size_t i = decisionsBefore; i < workspace.decisions.size(); ++i) {
            added.push_back(workspace.decisions[i].id);
        }
        event.decisionIDs = std::move(added);
    }
    return event;
}

// The member's next queued run, made current; none when its queue is empty.
std::optional<Run> nextRun(RoleState& state) {
    if (state.pending.empty()) {
        state.current.reset();
        return std::nullopt;
    }
    state.current = state.pending.front();
    state.pending.erase(state.pending.begin());
    return state.current;
}

}  // namespace

std::optional<Run> Workspace::finish(const Run& given, std::string_view summary, const Ending& ending) {
    const auto entry = roles.find(given.assignment.role);
    if (entry == roles.end() || !entry->second.current || entry->second.current->id != given.id) return std::nullopt;
    // Copies: the caller may pass the very run that is cleared below, and a transfer replaces
    // the whole roster.
    const Run run = given;
    const Role member = entry->first;
    const Assignment& order = run.assignment;
    const bool branchRun = order.branch.has_value();

    entry->second.retry.reset();
    const std::size_t decisionsBefore = decisions.size();
    std::string report;
    std::optional<GroupEvent::Routing> routing;

    if (!live_) {
        report = "演示完成：" + std::string(summary);
    } else {
        const MemoryNotes::Split split = MemoryNotes::split(summary);
        bool transferRun = false;
        report = liveReport(*this, run, split.text, ending, transferRun);

        const RoleState before = roles.at(member);
        const RoleState seated = seatedState(before, ending);
        recordRun(*this, run, member, seated, ending);

        RoleState after = before;
        if (!ending.isolated) {
            storeNotes(run, split.notes, transferRun, report, seated);
            // A branch's session stays with the branch (its run record names it): the member's
            // main chat keeps its own session and marks.
            if (order.readOnly != true && !branchRun) after = seated.seat(before.engine);
        }
        after.retry.reset();
        roles.at(member) = std::move(after);
        const std::optional<std::string> folder = roles.at(member).directory;

        if (!transferRun && !ending.isolated && folder) {
            proposeHires(*this, member, order, split.hires, *folder, report);
            proposeSkills(*this, member, order, split.skills, *folder, report);
        }
        if (!branchRun && split.ask && folder) askUser(*this, member, *split.ask, *folder, report);

        if (!branchRun) {
            if (const auto& directory = roles.at(member).directory) {
                std::set<std::string> topics = taskTopics(order);
                remember(member, topics);
                routing = GroupEvent::Routing{*directory, std::move(topics)};
            }
        }
    }

    RoleState& state = roles.at(member);
    state.history.push_back(report);
    events.push_back(reportEvent(*this, member, std::move(report), run, std::move(routing), decisionsBefore));
    return nextRun(state);
}

}  // namespace brivel
