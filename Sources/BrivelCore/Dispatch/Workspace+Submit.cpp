#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The note that tells each member of a joint task who else works on it and on what.
std::string groupNote(const std::vector<Assignment>& orders, std::size_t place) {
    std::string others;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (i == place) continue;
        if (!others.empty()) others += "、";
        others += orders[i].role.title;
    }
    std::string tasks;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (i > 0) tasks += "\n";
        tasks += orders[i].role.title + "：" + Text::characterPrefix(orders[i].instruction, 180);
    }
    return "这是一组协作任务。其他成员：" + others +
           "。本成员只负责自己的交付，完成后写明结论、依据、文件位置和未完成项，供同组成员和用户汇总。\n同组任务：\n" + tasks;
}

}  // namespace

std::vector<Run> Workspace::submit(std::string_view message, const Submission& submission) {
    if (Text::trimmed(message).empty()) return {};
    const auto& to = submission.to;
    const auto& branch = submission.branch;

    Preview preview = this->preview(message, submission.attachments, to,
                                    submission.automatic ? std::nullopt : submission.choice);
    std::vector<Assignment> orders;
    std::optional<std::string> refusal;
    if (auto* ready = std::get_if<Preview::Ready>(&preview.value)) {
        orders = std::move(ready->orders);
    } else if (const auto* recall = std::get_if<Preview::Recall>(&preview.value)) {
        refusal = recall->role.title + " 在缓存区，请先调回在岗。消息还没发送。";
    } else {
        refusal = std::get<Preview::Clarify>(preview.value).text;
    }

    if (branch) {
        const auto state = to ? roles.find(*to) : roles.end();
        const bool accepted =
            live_ && !submission.automatic && to && to->rawValue == branch->employeeID && state != roles.end() &&
            state->second.directory == branch->directory && submission.choice == branch->choice && !refusal &&
            orders.size() == 1 && orders.front().role.rawValue == to->rawValue &&
            (submission.history || std::any_of(events.begin(), events.end(), [&](const GroupEvent& event) {
                 const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
                 return dispatch != nullptr && !dispatch->orders.empty() && dispatch->orders.front().branch == branch &&
                        dispatch->orders.front().branchHistory;
             }));
        if (!accepted) return {};
    }
    if (to && refusal) return {};

    if (!submission.automatic) {
        GroupEvent user;
        user.kind = GroupEvent::Kind::user(std::string(message));
        user.sentAt = Date::now();
        if (branch) user.branchID = branch->id;
        events.push_back(std::move(user));
    }
    if (refusal) {
        GroupEvent answer;
        answer.kind = GroupEvent::Kind::clarify(std::move(*refusal));
        events.push_back(std::move(answer));
        return {};
    }

    if (!branch) {
        if (!submission.automatic && orders.size() == 1 && orders.front().role.duty() == "HR" && !submission.context &&
            submission.material.empty() && submission.attachments.empty() && submission.references.empty()) {
            orders.front().transfers = Transfer::orders(orders.front().instruction, employees());
        }
    } else {
        orders.front().branch = branch;
        orders.front().branchHistory = submission.history;
    }
    for (auto& order : orders) {
        if (!submission.material.empty()) order.material = submission.material;
        if (submission.context) order.context = submission.context;
        if (submission.web) {
            order.readOnly = true;
            if (*submission.web) order.web = true;
        }
    }
    if (orders.size() > 1) {
        std::vector<std::string> notes;
        for (std::size_t i = 0; i < orders.size(); ++i) notes.push_back(groupNote(orders, i));
        for (std::size_t i = 0; i < orders.size(); ++i) {
            orders[i].context = orders[i].context ? *orders[i].context + "\n\n" + notes[i] : notes[i];
        }
    }
    for (auto& order : orders) {
        const auto skipped = submission.skipping.find(order.role.rawValue);
        if (skipped != submission.skipping.end()) order.skipped = skipped->second;
        if (!submission.references.empty()) order.references = submission.references;
        if (!branch && reviewMethod(order)) order.readOnly = true;
    }

    std::vector<Run> made;
    for (auto& order : orders) made.push_back(Run{UUID(), std::move(order)});

    GroupEvent dispatch;
    std::vector<Assignment> frozen;
    std::vector<UUID> ids;
    for (const auto& run : made) {
        frozen.push_back(run.assignment);
        ids.push_back(run.id);
    }
    dispatch.kind = GroupEvent::Kind::dispatch(std::move(frozen));
    dispatch.runs = std::move(ids);
    if (to && !submission.automatic) dispatch.direct = true;
    if (submission.automatic) dispatch.automatic = true;
    dispatch.parent = submission.parent;
    dispatch.by = submission.by;
    if (branch) dispatch.branchID = branch->id;
    events.push_back(std::move(dispatch));

    std::vector<Run> started;
    for (auto& run : made) {
        RoleState& state = roles.at(run.assignment.role);
        state.history.push_back("收到：" + run.assignment.instruction);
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

}  // namespace brivel
