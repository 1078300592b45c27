// The work that routines, follow-up questions and initiatives start is submitted here: Routines
// and Initiatives prepare each order, Dispatch sends it and reads what the dispatch made of it.
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// Reads the outcome from the log, not from `started`: a run queued behind the member's current one
// is missing from `started` but has its id in the dispatch event. So the result can be empty
// although the routine got its run.
std::vector<Run> Workspace::begin(Routine& routine, Date now) {
    const std::optional<Submission> submission = routineSubmission(routine, now);
    if (!submission) return {};
    const std::string instruction = routine.instruction();
    const std::size_t before = events.size();
    std::vector<Run> started = submit(instruction, *submission);

    if (events.size() > before) {
        // An automatic submission logs no user event, so its first new event is the dispatch. A
        // refusal logged there carries no runs and falls through to the problem text below.
        GroupEvent& dispatch = events[before];
        if (dispatch.runs && !dispatch.runs->empty() && alive(dispatch.runs->front())) {
            const Calendar calendar = Calendar::current();
            dispatch.routineOccurrence = RoutineOccurrence{routine.id, routine.day.value_or(Routine::dayKey(now, calendar))};
            routine.run = dispatch.runs->front();
            return started;
        }
    }
    routine.problem = "没有派出去";
    return {};
}

std::vector<Run> Workspace::askAbout(const UUID& result, std::string_view question, Business& business) {
    const auto [message, submission] = followUp(result, question, business);
    const std::size_t before = events.size();
    std::vector<Run> started = submit(message, submission);
    // submit logs the dispatch last, so it is events.back() when one went out. The size is
    // compared first, or an older dispatch could pass for this one. The throw comes before
    // addFeedback, so an unsent question leaves no feedback.
    if (events.size() == before || !events.back().runs || events.back().runs->empty()) {
        throw ClientError("追问未发出，请检查员工配置。");
    }
    business.addFeedback(ResultFeedback{UUID(), result, Text::trimmed(question), Date::now(), events.back().runs->front()});
    return started;
}

std::vector<Run> Workspace::begin(const Initiative::Work& work, Initiative& initiative, const Role& member) {
    const auto state = roles.find(member);
    const std::size_t queued = state == roles.end() ? 0 : state->second.pending.size();
    const Submission submission = workSubmission(work, initiative, member);
    const std::vector<Run> started = submit(initiative.instruction(work), submission);

    std::optional<UUID> run;
    // A run that starts at once comes back from submit; a queued one shows only as a longer
    // pending list with the new run at its back. With 2 waiting before and 3 after, the third is
    // this one.
    if (!started.empty()) run = started.front().id;
    else if (const auto after = roles.find(member); after != roles.end() && after->second.pending.size() > queued)
        run = after->second.pending.back().id;

    if (!run) {
        for (Initiative::Step& step : initiative.steps) {
            if (step.work != work) continue;
            step.status = Initiative::Status::failed;
            step.result = member.title + " 暂时不能接任务，请检查项目目录。";
            break;
        }
        return started;
    }
    initiative.started(work, member, *run);
    return started;
}

}  // namespace brivel
