/*
 * Turns a message into logged events and runs. submit asks plan for a dispatch or a refusal, logs
 * the user's message unless the submission is automatic, completes the orders, makes one run per
 * order, logs the dispatch and then seats the runs with their roles. The log and the role states
 * are shared with the rest of Workspace, and other methods read the outcome back from them, so the
 * order of the events matters. The returned runs are those that start now; queued ones appear only
 * in the dispatch event and the role's pending list.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/RouteDecision.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The note that tells each member of a joint task who else works on it and on what; none when
// every order of the dispatch is the member's own, as two tasks for one member in one message.
std::optional<std::string> groupNote(const std::vector<Assignment>& orders, std::size_t place) {
    std::string others;
    std::vector<const Role*> named;
    for (const Assignment& order : orders) {
        const Role& role = order.role;
        // Leaves out the member itself and roles already named. For orders to A, B and A, the note
        // for the first names only B, while the task list below still shows all three orders.
        if (role == orders[place].role ||
            std::any_of(named.begin(), named.end(), [&](const Role* seen) { return *seen == role; })) {
            continue;
        }
        named.push_back(&role);
        if (!others.empty()) others += "、";
        others += role.title;
    }
    if (named.empty()) return std::nullopt;
    std::string tasks;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (i > 0) tasks += "\n";
        tasks += orders[i].role.title + "：" + Text::characterPrefix(orders[i].instruction, 180);
    }
    return "这是一组协作任务。其他成员：" + others +
           "。本成员只负责自己的交付，完成后写明结论、依据、文件位置和未完成项，供同组成员和用户汇总。\n同组任务：\n" + tasks;
}

// A message on a branch goes only to the branch's member, in its folder and on its model, as the
// branch's first message or one after its history was handed over.
bool branchAccepted(const Workspace& workspace, const Workspace::Submission& submission, const RouteDecision& plan) {
    const auto* routed = std::get_if<RouteDecision::Dispatch>(&plan.value);
    const auto& to = submission.to;
    const auto& branch = submission.branch;
    const auto state = to ? workspace.roles.find(*to) : workspace.roles.end();
    // `to` is tested before it is dereferenced, and the role state before its folder is read. The
    // first message on a branch must bring the history; a later one may omit it once the log holds
    // a dispatch on the same branch that carried it.
    return workspace.live() && !submission.automatic && to && to->rawValue == branch->employeeID &&
           state != workspace.roles.end() && state->second.directory == branch->directory &&
           submission.choice == branch->choice && routed != nullptr && routed->orders.size() == 1 &&
           routed->orders.front().role.rawValue == to->rawValue &&
           (submission.history ||
            std::any_of(workspace.events.begin(), workspace.events.end(), [&](const GroupEvent& event) {
                const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
                return dispatch != nullptr && !dispatch->orders.empty() && dispatch->orders.front().branch == branch &&
                       dispatch->orders.front().branchHistory;
            }));
}

// What the submission adds to the orders: the HR member's transfer orders or the branch, the
// material, context and web research, the notes of a joint task, skipped memory, references, and
// read-only for a skill review.
std::vector<Assignment> completeOrders(const Workspace& workspace, const Workspace::Submission& submission,
                                       std::vector<Assignment> orders) {
    const auto& branch = submission.branch;
    if (!branch) {
        // Transfers are read only from a lone order that a person sent to an HR member with
        // nothing attached. Any context, material, attachment or reference leaves it an ordinary
        // order.
        if (!submission.automatic && orders.size() == 1 && orders.front().role.duty() == "HR" && !submission.context &&
            submission.material.empty() && submission.attachments.empty() && submission.references.empty()) {
            orders.front().transfers = Transfer::orders(orders.front().instruction, workspace.employees());
        }
    } else {
        // front() is the whole dispatch here, since branchAccepted lets through exactly one order.
        orders.front().branch = branch;
        orders.front().branchHistory = submission.history;
    }
    for (auto& order : orders) {
        if (!submission.material.empty()) order.material = submission.material;
        if (submission.context) order.context = submission.context;
        // Three cases: unset changes nothing, false makes the order read-only without web access,
        // and true makes it read-only with web access.
        if (submission.web) {
            order.readOnly = true;
            if (*submission.web) order.web = true;
        }
    }
    // Must follow the loop above, which assigns the context and would overwrite a note. The note
    // goes after the submission's context, separated by a blank line.
    if (orders.size() > 1) {
        std::vector<std::optional<std::string>> notes;
        for (std::size_t i = 0; i < orders.size(); ++i) notes.push_back(groupNote(orders, i));
        for (std::size_t i = 0; i < orders.size(); ++i) {
            if (!notes[i]) continue;
            orders[i].context = orders[i].context ? *orders[i].context + "\n\n" + *notes[i] : *notes[i];
        }
    }
    for (auto& order : orders) {
        const auto skipped = submission.skipping.find(order.role.rawValue);
        if (skipped != submission.skipping.end()) order.skipped = skipped->second;
        if (!submission.references.empty()) order.references = submission.references;
        if (!branch && workspace.reviewMethod(order)) order.readOnly = true;
    }
    return orders;
}

// Each order becomes a run of its own.
std::vector<Run> newRuns(std::vector<Assignment> orders) {
    std::vector<Run> made;
    for (auto& order : orders) made.push_back(Run{UUID(), std::move(order)});
    return made;
}

GroupEvent dispatchEvent(const Workspace::Submission& submission, const std::vector<Run>& made) {
    GroupEvent dispatch;
    std::vector<Assignment> frozen;
    std::vector<UUID> ids;
    // Orders and ids are filled in step, so the id at place i belongs to the order at place i. The
    // orders are copies, because the runs themselves are moved to their roles afterwards.
    for (const auto& run : made) {
        frozen.push_back(run.assignment);
        ids.push_back(run.id);
    }
    dispatch.kind = GroupEvent::Kind::dispatch(std::move(frozen));
    dispatch.runs = std::move(ids);
    if (submission.to && !submission.automatic) dispatch.direct = true;
    if (submission.automatic) dispatch.automatic = true;
    dispatch.parent = submission.parent;
    dispatch.by = submission.by;
    if (submission.branch) dispatch.branchID = submission.branch->id;
    return dispatch;
}

// Gives each recipient its run, current when it is free and queued otherwise; the runs that
// start now.
std::vector<Run> seatRuns(Workspace& workspace, std::vector<Run> made) {
    std::vector<Run> started;
    for (auto& run : made) {
        RoleState& state = workspace.roles.at(run.assignment.role);
        state.history.push_back("收到：" + run.assignment.instruction);
        // The state is looked up again for each run, so two orders for one free member give a
        // current run and a queued one. The run is copied into the state before it is moved into
        // the result.
        if (!state.current) {
            state.current = run;
            started.push_back(std::move(run));
        } else {
            state.pending.push_back(std::move(run));
            state.history.push_back("已排队，当前任务继续运行。");
        }
    }
    return started;
}

}  // namespace

RouteDecision Workspace::plan(Preview preview) {
    if (const auto* recall = std::get_if<Preview::Recall>(&preview.value)) {
        // A role that must first be called back counts as a refusal, and the text tells the user
        // that nothing was sent.
        return {RouteDecision::Clarify{recall->role.title + " 在缓存区，请先调回在岗。消息还没发送。"}};
    }
    if (auto* ready = std::get_if<Preview::Ready>(&preview.value)) return {std::move(*ready)};
    return {std::move(std::get<Preview::Clarify>(preview.value))};
}

std::vector<Run> Workspace::submit(std::string_view message, const Submission& submission) {
    if (Text::trimmed(message).empty()) return {};
    const auto& branch = submission.branch;

    RouteDecision planned = plan(preview(message, submission.attachments, submission.to,
                                         submission.automatic ? std::nullopt : submission.choice));
    if (branch && !branchAccepted(*this, submission, planned)) return {};
    auto* refusal = std::get_if<RouteDecision::Clarify>(&planned.value);
    // A refused message to a named member leaves no trace in the log, and neither does a rejected
    // branch message. Callers can therefore compare the number of events before and after to see
    // that nothing happened.
    if (submission.to && refusal) return {};

    // Logged directly before the answer or dispatch, because question and replay pair a message
    // with its neighbour in the log.
    if (!submission.automatic) {
        GroupEvent user;
        user.kind = GroupEvent::Kind::user(std::string(message));
        user.sentAt = Date::now();
        if (branch) user.branchID = branch->id;
        events.push_back(std::move(user));
    }
    if (refusal) {
        GroupEvent answer;
        answer.kind = GroupEvent::Kind::clarify(std::move(refusal->text));
        events.push_back(std::move(answer));
        return {};
    }

    std::vector<Run> made =
        newRuns(completeOrders(*this, submission, std::move(std::get<RouteDecision::Dispatch>(planned.value).orders)));
    // Comes before seatRuns, which moves the runs away.
    events.push_back(dispatchEvent(submission, made));
    return seatRuns(*this, std::move(made));
}

}  // namespace brivel
