#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

constexpr std::string_view waiting = "\n\n**等你决定：** ";

std::string description(const std::exception& error) {
    if (const auto* client = dynamic_cast<const ClientError*>(&error)) return client->message();
    return error.what();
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
        report = split.text;

        // The transfer block is looked for before the archive line is added, which would
        // otherwise hide it; an applied or failed transfer replaces the whole text anyway.
        const auto block = MemoryNotes::cut(Text::trimmed(report), MemoryNotes::transferTag);
        const bool transferRun = block.has_value() || order.transfers.has_value();
        bool replaced = false;
        if (!ending.isolated && transferRun) {
            try {
                report = transfer(run, block ? std::string_view(block->inner) : std::string_view());
            } catch (const std::exception& error) {
                report = "未调岗，所有员工卡片保持原样。" + description(error);
            }
            replaced = true;
        }
        if (ending.filed && !replaced) report += "\n\n**已归档：** " + *ending.filed;

        // The member on the engine that ran it, with the session and marks the run leaves.
        const RoleState before = roles.at(member);
        RoleState seated = before.seat(ending.on.value_or(before.engine));
        seated.setThread(ending.thread);
        if (ending.sync && ending.thread == ending.sync->branch && seated.linkedSource() == ending.sync->source) {
            seated.syncedTurn = ending.sync->through;
        }
        if (ending.origin && !supportsLinkedHistory(seated.engine)) seated.syncedTurn = ending.origin->through;
        if (ending.memory) markRead(seated, *ending.memory);

        if (seated.directory) {
            runs.push_back(RunRecord{run.id, member.rawValue, member.title, seated.engine, *seated.directory,
                                     seated.thread(), ending.started, Date::now(), RunRecord::Outcome::completed,
                                     order.instruction, ending.files});
        }

        RoleState after = before;
        if (!ending.isolated) {
            storeNotes(run, split.notes, transferRun, report, seated);
            if (order.readOnly != true) after = seated.seat(before.engine);
        }
        after.retry.reset();
        roles.at(member) = std::move(after);
        const std::optional<std::string> folder = roles.at(member).directory;

        if (!transferRun && !ending.isolated) {
            for (const HireRequest& hire : split.hires) {
                if (!folder) break;
                for (auto& decision : decisions) {
                    if (decision.status != Decision::Status::open || decision.employeeID != member.rawValue) continue;
                    const auto earlier = HireRequest::fromQuestion(decision.question);
                    if ((earlier && earlier->name == hire.name) || decision.question == order.context) {
                        decision.status = Decision::Status::dismissed;
                    }
                }
                report += std::string(waiting) + hire.notice();
                decisions.push_back(Decision{UUID(), member.rawValue, member.title, *folder, hire.question(), {},
                                             Date::now(), Decision::Status::open, std::nullopt});
            }

            const bool review = reviewMethod(order).has_value();
            for (const MemoryNotes::SkillResult& result : split.skills) {
                if (!folder) break;
                if (const auto* refused = std::get_if<ClientError>(&result)) {
                    report += "\n\n**能力草案没有通过检查：** " + refused->message();
                    continue;
                }
                const CapabilityRequest& request = std::get<CapabilityRequest>(result);
                try {
                    check(request);
                } catch (const std::exception& error) {
                    report += "\n\n**能力草案没有通过检查：** " + description(error);
                    continue;
                }
                if (review) {
                    const auto open = openDecisions();
                    const bool pending = std::any_of(open.begin(), open.end(), [&](const Decision& decision) {
                        const auto earlier = CapabilityRequest::fromQuestion(decision.question);
                        return earlier && Text::equalsIgnoringCase(earlier->name, request.name) &&
                               earlier->duty == request.duty;
                    });
                    if (pending) {
                        report += "\n\n同名草案仍在审核，保留原草案。";
                        continue;
                    }
                }
                for (auto& decision : decisions) {
                    if (decision.status != Decision::Status::open) continue;
                    const auto earlier = CapabilityRequest::fromQuestion(decision.question);
                    if (earlier && ((earlier->name == request.name && earlier->duty == request.duty) ||
                                    decision.question == order.context)) {
                        decision.status = Decision::Status::dismissed;
                    }
                }
                report += std::string(waiting) + request.notice();
                decisions.push_back(Decision{UUID(), member.rawValue, member.title, *folder, request.question(), {},
                                             Date::now(), Decision::Status::open, std::nullopt});
            }
        }

        if (!branchRun && split.ask && folder) {
            report += std::string(waiting) + split.ask->question;
            const bool asked = std::any_of(decisions.begin(), decisions.end(), [&](const Decision& decision) {
                return decision.status == Decision::Status::open && decision.employeeID == member.rawValue &&
                       decision.project == *folder && decision.question == split.ask->question;
            });
            if (!asked) {
                decisions.push_back(Decision{UUID(), member.rawValue, member.title, *folder, split.ask->question,
                                             split.ask->options, Date::now(), Decision::Status::open, std::nullopt});
            }
        }

        if (!branchRun) {
            if (const auto& directory = roles.at(member).directory) {
                const std::string_view instruction = order.instruction;
                const std::string head = Text::characterPrefix(instruction.substr(0, instruction.find("\n\n")), 512);
                std::set<std::string> topics = SecretaryRouter::terms(head);
                remember(member, topics);
                routing = GroupEvent::Routing{*directory, std::move(topics)};
            }
        }
    }

    RoleState& state = roles.at(member);
    state.history.push_back(report);

    GroupEvent event;
    event.kind = GroupEvent::Kind::report(member, std::move(report));
    if (order.branch) event.branchID = order.branch->id;
    if (live_) event.run = run.id;
    event.routing = std::move(routing);
    if (decisions.size() > decisionsBefore) {
        std::vector<UUID> added;
        for (std::size_t i = decisionsBefore; i < decisions.size(); ++i) added.push_back(decisions[i].id);
        event.decisionIDs = std::move(added);
    }
    events.push_back(std::move(event));

    if (state.pending.empty()) {
        state.current.reset();
        return std::nullopt;
    }
    state.current = state.pending.front();
    state.pending.erase(state.pending.begin());
    return state.current;
}

}  // namespace brivel
