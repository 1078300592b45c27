/*
 * Decides who gets a message before it is sent. recipients turns the text into orders or into a
 * question back to the user, using either the chosen member or a router built from the roster and
 * recent chat. preview then checks those orders for parked members, missing directories and
 * attachments. The methods are const, so a preview leaves the workspace as it was.
 */
#include <algorithm>
#include <unordered_set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// An unset automatic flag counts as the user's own message. Tasks passed on by delegate are
// submitted as automatic.
bool inMainChat(const GroupEvent& event) { return !event.branchID && event.automatic != true; }

// Null means the event is no dispatch at all; an empty list is still returned as a list, so
// callers that need an order test for that too.
const std::vector<Assignment>* dispatched(const GroupEvent& event) {
    const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
    return dispatch == nullptr ? nullptr : &dispatch->orders;
}

Workspace::Preview clarify(std::string text) { return {Workspace::Preview::Clarify{std::move(text)}}; }

}  // namespace

// Builds a fresh router from the present state on each call. Outside live mode there is no
// previous member and no recent topic words, so follow-up messages get no hint from the chat.
SecretaryRouter Workspace::router() const {
    std::vector<Role> roster = employees();

    std::optional<Role> previous;
    std::set<std::string> recent;
    if (live_) {
        // The newest report with a run on the way back to the newest dispatch of the main chat.
        const GroupEvent::Kind::Report* report = nullptr;
        const std::vector<Assignment>* orders = nullptr;
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            if (!inMainChat(*event)) continue;
            // A run event of another kind leaves report null, so the search goes on to the next
            // older event until a report or the dispatch is found.
            if (report == nullptr && event->run) report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
            const auto* found = dispatched(*event);
            if (found != nullptr && !found->empty()) {
                orders = found;
                break;
            }
        }
        if (orders != nullptr) {
            std::optional<Role> candidate;
            // If the orders all went to one role, that member is the candidate even before it has
            // replied. After a dispatch to A and B, the candidate is whoever reported last:
            // reports from A and then B give B, and no report gives none.
            const bool one = std::all_of(orders->begin(), orders->end(),
                                         [&](const Assignment& order) { return order.role == orders->front().role; });
            if (one) {
                candidate = orders->front().role;
            } else if (report != nullptr) {
                candidate = report->role;
            }
            for (const auto& member : roster) {
                if (!candidate || member != *candidate) continue;
                const RoleState& state = roles.at(member);
                // Counts as the previous member only with something to continue: a directory plus
                // a session or a run in progress.
                if (state.directory && (state.thread() || state.current)) previous = member;
                break;
            }
            if (previous) {
                // The report adds topic words only if the previous member wrote it; otherwise just
                // the first 500 characters of the instruction count.
                const std::string replied =
                    report != nullptr && report->role == *previous ? Text::characterPrefix(report->text, 1500) : "";
                recent = TermSet::of(replied + " " + Text::characterPrefix(orders->front().instruction, 500));
            }
        }
    }

    std::set<Role> parked;
    for (const auto& member : cached()) parked.insert(member);

    std::map<Role, Role> leads;
    for (const auto& member : roster) {
        const auto& lead = roles.at(member).lead;
        if (!lead) continue;
        // A lead who is not on the roster is dropped, so the router gets links between listed
        // members only.
        const auto found = std::find_if(roster.begin(), roster.end(), [&](const Role& r) { return r.rawValue == *lead; });
        if (found != roster.end()) leads.emplace(member, *found);
    }

    std::optional<SecretaryRouter::Asking> asking;
    if (const auto waiting = waitingQuestion()) {
        const auto found = std::find_if(roster.begin(), roster.end(),
                                        [&](const Role& r) { return r.rawValue == waiting->employeeID; });
        if (found != roster.end()) asking = SecretaryRouter::Asking{*found, waiting->question, waiting->options};
    }

    // The roster is moved from here, so anything that reads it has to come before this line.
    return SecretaryRouter(std::move(roster), std::move(previous), std::move(parked), completed_, capabilities,
                           std::move(leads), std::move(asking), std::move(recent), secretary);
}

RouteDecision Workspace::recipients(std::string_view message, const std::optional<Role>& to) const {
    const std::vector<Role> roster = employees();
    if (roster.empty()) return {RouteDecision::Clarify{"没有在岗员工，请先新增员工或从缓存区调回。"}};
    if (!to) return router().route(message);
    if (to->rawValue == Role::secretary().rawValue) return {RouteDecision::Clarify{"这里是秘书记录，请选择全部成员后发送。"}};
    // Matched by identifier, and the roster's entry is used from here on, so the title in the
    // messages is the current one.
    const auto found = std::find_if(roster.begin(), roster.end(), [&](const Role& r) { return r.rawValue == to->rawValue; });
    if (found == roster.end()) return {RouteDecision::Clarify{"所选成员已不在名册，请重新选择。"}};
    const Role& target = *found;

    std::string text = Text::trimmed(message);
    if (SecretaryRouter::mentionStarts(text).size() > 1) return {RouteDecision::Clarify{"请回到团队群聊再同时 @ 多位员工。"}};
    if (text.starts_with("@") || text.starts_with("＠")) {
        // A router with nothing but the roster and the secretary, so reading the mention does not
        // depend on recent chat, leads or a waiting question.
        const SecretaryRouter bare(roster, std::nullopt, {}, {}, {}, {}, std::nullopt, {}, secretary);
        const auto mention = bare.mention(text);
        // With A selected, a message that opens by mentioning A goes out as the body after the
        // mention; one that opens by mentioning B, or an unknown name, is refused.
        if (!mention || mention->name != target.title) {
            return {RouteDecision::Clarify{"当前直发给 " + target.title + "。请切换成员或移除开头的 @ 指定。"}};
        }
        text = mention->body;
    }
    // Tested after the mention is removed, so a message that is only a mention counts as empty.
    if (text.empty()) return {RouteDecision::Clarify{"请输入要发给 " + target.title + " 的消息。"}};
    return {RouteDecision::Dispatch{{Assignment(target, std::move(text))}}};
}

// All or nothing: one recipient that fails a check holds back the whole message. Parked members
// are looked for first, then directories, then attachments, and the first problem found is the one
// reported.
Workspace::Preview Workspace::preview(std::string_view message, const std::vector<ChatAttachment>& attachments,
                                      const std::optional<Role>& to, const std::optional<ModelChoice>& choice) const {
    RouteDecision decision = recipients(message, to);
    if (auto* refusal = std::get_if<RouteDecision::Clarify>(&decision.value)) return {std::move(*refusal)};
    std::vector<Assignment> orders = std::move(std::get<RouteDecision::Dispatch>(decision.value).orders);
    for (auto& order : orders) order.modelChoice = choice;

    for (const auto& order : orders) {
        const auto state = roles.find(order.role);
        if (state != roles.end() && state->second.isCached()) return {Preview::Recall{order.role}};
    }
    // Only live runs need a project directory; the demo mode passes without one.
    if (live_) {
        for (const auto& order : orders) {
            const auto state = roles.find(order.role);
            if (state == roles.end() || !state->second.directory) {
                return clarify("请先点开 " + order.role.title + " 的角色窗口，选择项目目录。整条消息尚未分派。");
            }
        }
    }
    if (attachments.empty()) return {Preview::Ready{std::move(orders)}};
    if (!live_ || orders.size() != 1) return clarify("带附件时请用 @ 指定一位员工，避免把文件发给多人。");

    const Assignment& only = orders.front();
    bool images = false;
    // The chosen model's engine outranks the member's own. If neither is known, images stays false
    // and visual attachments are refused.
    if (choice) {
        images = supportsImages(choice->engine);
    } else if (const auto state = roles.find(only.role); state != roles.end()) {
        images = supportsImages(state->second.engine);
    }
    // Built anew so that the attachments go in through the constructor; the model choice set
    // earlier is not part of that and has to be set again.
    Assignment rebuilt(only.role, only.instruction, attachments);
    rebuilt.modelChoice = choice;
    if (!images && std::any_of(attachments.begin(), attachments.end(), [](const ChatAttachment& a) { return a.visual(); })) {
        return clarify("请选支持图片的 Codex 或 Claude Code 模型。未发送，附件仍留在输入框。");
    }
    return {Preview::Ready{{std::move(rebuilt)}}};
}

std::vector<Role> Workspace::routingCandidates(std::string_view message) const { return router().suggestions(message); }

std::optional<Role> Workspace::talkingTo() const { return router().previous(); }

// Newest first, each member once: orders to A, then B, then A give A, B. Unlike router, this
// counts dispatches inside branches too and skips only automatic ones.
std::vector<std::string> Workspace::recentRecipients() const {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->automatic == true) continue;
        const auto* orders = dispatched(*event);
        if (orders == nullptr) continue;
        for (const auto& order : *orders) {
            if (seen.insert(order.role.rawValue).second) ids.push_back(order.role.rawValue);
        }
    }
    return ids;
}

}  // namespace brivel
