/*
 * Collects what waits for the user into one ordered list. pending wraps each record in its
 * alternative of the variant, asks priority for its rank, sorts by rank and date, and then drops
 * both again. The events hold copies of the records, so they do not depend on the business or the
 * decisions afterwards. id and priority branch on the alternative, so a new one needs a look at
 * both.
 */
#include "BrivelCore/Routines/AttentionEvent.hpp"

#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"

namespace brivel {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != text.npos; });
}

// A question's own urgency: proposals and questions that say they can wait are normal, before
// the urgent words are looked for (不紧急 holds 紧急).
AttentionEvent::Priority urgency(std::string_view question) {
    // Once either parser recognises a proposal, the wording no longer matters: an urgent word
    // inside it does not raise it.
    if (HireRequest::fromQuestion(question) || CapabilityRequest::fromQuestion(question)) {
        return AttentionEvent::Priority::normal;
    }
    if (containsAny(question, {"不紧急", "不着急", "无需立即", "不用立即", "不需要立即", "不急"})) {
        return AttentionEvent::Priority::normal;
    }
    // Reached only if no waiting phrase was found. "不急，但今天截止" is therefore normal, although it
    // holds 今天截止.
    if (containsAny(question, {"紧急", "立即", "马上", "已逾期", "今天截止", "今日截止", "被阻塞"})) {
        return AttentionEvent::Priority::urgent;
    }
    return AttentionEvent::Priority::normal;
}

}  // namespace

std::optional<AttentionEvent::Priority> AttentionEvent::priority(std::int64_t rawValue) {
    // The bounds follow the enum's values and must move with them, or the cast would refuse a new
    // value or admit an undefined one.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<Priority>(rawValue);
}

std::string AttentionEvent::id() const {
    if (const auto* item = std::get_if<Question>(&value)) return "question-" + item->decision.id.text();
    if (const auto* item = std::get_if<Failure>(&value)) return "failure-" + item->notice.id.text();
    if (const auto* item = std::get_if<Project>(&value)) return "project-" + item->initiative.id.text();
    if (const auto* item = std::get_if<Knowledge>(&value)) return "knowledge-" + item->entry.id.text();
    // Proposal is the alternative left after the four tests; a further one without its own branch
    // would make std::get throw.
    return "proposal-" + std::get<Proposal>(value).proposal.id();
}

AttentionEvent::Priority AttentionEvent::priority() const {
    if (const auto* item = std::get_if<Question>(&value)) {
        // A blocked step outweighs the wording, so even a question that says 不紧急 is urgent while
        // an initiative waits for it.
        return item->blocked ? Priority::urgent : urgency(item->decision.question);
    }
    if (std::holds_alternative<Failure>(value) || std::holds_alternative<Project>(value)) return Priority::high;
    return Priority::suggestion;
}

std::vector<AttentionEvent> AttentionEvent::pending(const std::vector<Decision>& decisions, const Business& business,
                                                    const std::vector<DailyBrief::Proposal>& proposals,
                                                    const std::set<UUID>& phases) {
    const std::vector<Initiative> noInitiatives;
    const std::vector<Initiative>& initiatives = business.initiatives ? *business.initiatives : noInitiatives;
    std::set<UUID> blocking;
    for (const Initiative& initiative : initiatives) {
        // Steps of initiatives in other stages block nothing, even if still marked as asking.
        if (initiative.stage != Initiative::Stage::preparing && initiative.stage != Initiative::Stage::running) continue;
        for (const Initiative::Step& step : initiative.steps) {
            if (step.status == Initiative::Status::asking && step.question) blocking.insert(*step.question);
        }
    }

    struct Ranked {
        AttentionEvent event;
        Priority rank;
        Date date;
    };
    std::vector<Ranked> gathered;
    const auto add = [&](AttentionEvent event, Date date) {
        // The rank is taken before the event is moved from, and once per event, so the sort does
        // not search question texts at each comparison.
        const Priority rank = event.priority();
        gathered.push_back(Ranked{std::move(event), rank, date});
    };
    for (const Decision& decision : decisions) {
        if (decision.status == Decision::Status::open) {
            add({Question{decision, blocking.contains(decision.id)}}, decision.created);
        }
    }
    for (const RoutineNotice& notice : business.routineNotices.value_or(std::vector<RoutineNotice>())) {
        if (!notice.handled) add({Failure{notice}}, notice.created);
    }
    for (const Initiative& initiative : initiatives) {
        // One condition covers both reasons, so an initiative that is deciding and also named in
        // the phases appears once.
        if (initiative.stage == Initiative::Stage::deciding || phases.contains(initiative.id)) {
            add({Project{initiative}}, initiative.created);
        }
    }
    for (const brivel::Knowledge& entry : business.suggestedKnowledge()) add({Knowledge{entry}}, entry.updated);
    // Proposals share the rank of suggested knowledge; the distant date places them behind it.
    for (const DailyBrief::Proposal& proposal : proposals) add({Proposal{proposal}}, Date::distantFuture());

    // Stability keeps the gathering order for equal rank and date, as among the proposals.
    std::stable_sort(gathered.begin(), gathered.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.date < b.date;
    });
    std::vector<AttentionEvent> events;
    events.reserve(gathered.size());
    for (Ranked& item : gathered) events.push_back(std::move(item.event));
    return events;
}

}  // namespace brivel
