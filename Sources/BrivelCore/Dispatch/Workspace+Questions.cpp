#include <algorithm>

#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Secretary/SecretaryTurn.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The text a report must contain for it to raise the decision.
std::string label(const Decision& decision) {
    if (const auto hire = HireRequest::fromQuestion(decision.question)) return hire->notice();
    if (const auto capability = CapabilityRequest::fromQuestion(decision.question)) return capability->notice();
    return decision.question;
}

}  // namespace

std::optional<Decision> Workspace::waitingQuestion() const {
    if (!live_) return std::nullopt;
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->branchID || event->automatic == true) continue;
        if (std::holds_alternative<GroupEvent::Kind::Dispatch>(event->kind.value)) return std::nullopt;
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
        if (report == nullptr) continue;
        for (auto decision = decisions.rbegin(); decision != decisions.rend(); ++decision) {
            if (decision->status == Decision::Status::open && decision->employeeID == report->role.rawValue &&
                report->text.find(label(*decision)) != std::string::npos) {
                return *decision;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Decision> Workspace::questionAnswered(std::string_view message) const {
    auto waiting = waitingQuestion();
    if (waiting && router().answers(message)) return waiting;
    return std::nullopt;
}

std::optional<std::string> Workspace::question(const GroupEvent& before) const {
    const auto* report = std::get_if<GroupEvent::Kind::Report>(&before.kind.value);
    if (report != nullptr && report->role.rawValue == Role::secretary().rawValue) {
        // A repeated answer names its turn itself (and so is passed over); the first one is the turn's id.
        const UUID turn = before.secretaryReplyID.value_or(before.id);
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            if (event->secretaryReplyID != turn || std::holds_alternative<GroupEvent::Kind::Report>(event->kind.value)) {
                continue;
            }
            if (const auto* user = std::get_if<GroupEvent::Kind::User>(&event->kind.value)) return user->text;
            break;
        }
    }
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->id != before.id) continue;
        const auto previous = std::next(event);
        if (previous == events.rend()) return std::nullopt;
        if (const auto* user = std::get_if<GroupEvent::Kind::User>(&previous->kind.value)) return user->text;
        return std::nullopt;
    }
    return std::nullopt;
}

void Workspace::postGroupQuestion(std::string_view message, const SecretaryTurn& turn) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::user(std::string(message));
    event.sentAt = turn.created;
    event.secretaryReplyID = turn.id;
    event.secretaryFiles = turn.attachments;
    events.push_back(std::move(event));
}

void Workspace::recordGroupAnswer(const SecretaryTurn& turn, std::string_view answer) {
    const bool asked = std::any_of(events.begin(), events.end(),
                                   [&](const GroupEvent& event) { return event.secretaryReplyID == turn.id; });
    if (!asked) return;
    GroupEvent reply;
    reply.kind = GroupEvent::Kind::report(secretary, std::string(answer));
    reply.secretaryActivity = turn.activity;
    // The first answer carries the turn's id. Event ids are unique in the stored log, so an
    // answer to the same turn again (another model) gets an id of its own and names the turn in
    // `secretaryReplyID`, which `question(before:)` follows just the same.
    const bool answered =
        std::any_of(events.begin(), events.end(), [&](const GroupEvent& event) { return event.id == turn.id; });
    if (answered) {
        reply.secretaryReplyID = turn.id;
    } else {
        reply.id = turn.id;
    }
    events.push_back(std::move(reply));
}

void Workspace::recordSearch(std::string_view message, std::string_view answer, const std::vector<SearchHit>& hits,
                             Date sentAt) {
    GroupEvent request;
    request.kind = GroupEvent::Kind::user(std::string(message));
    request.sentAt = sentAt;
    events.push_back(std::move(request));
    GroupEvent reply;
    reply.kind = GroupEvent::Kind::clarify(std::string(answer));
    reply.hits = hits;
    events.push_back(std::move(reply));
}

std::vector<Workspace::Replayed> Workspace::replay() const {
    // One copy walks the log once: it holds the events before the message at hand, every
    // decision open, no report files, and the finished topics of the reports it has passed.
    Workspace before = *this;
    before.events.clear();
    before.events.reserve(events.size());
    for (auto& decision : before.decisions) decision.status = Decision::Status::open;
    before.artifacts.clear();
    before.completed_.clear();
    std::set<std::string> counted;

    std::vector<Replayed> result;
    for (std::size_t place = 0; place < events.size(); ++place) {
        if (const auto* user = std::get_if<GroupEvent::Kind::User>(&events[place].kind.value)) {
            std::vector<Role> then;
            if (place + 1 < events.size()) {
                if (const auto* next = std::get_if<GroupEvent::Kind::Dispatch>(&events[place + 1].kind.value)) {
                    for (const auto& order : next->orders) then.push_back(order.role);
                }
            }
            result.push_back(
                Replayed{user->text, std::move(then), plan(before.preview(user->text, {}, std::nullopt, std::nullopt))});
        }
        before.events.push_back(events[place]);
        if (before.live_) before.restoreTopics(events[place], std::nullopt, counted);
    }
    return result;
}

}  // namespace brivel
