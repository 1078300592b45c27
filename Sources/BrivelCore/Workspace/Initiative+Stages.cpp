/*
 * Moves a project between stages on the user's decisions. Each method checks the current stage
 * first and leaves the record alone when it does not fit. Completion rests on canComplete, which
 * reads the step statuses and, in a trial, the acceptance report.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

using Kind = Initiative::Work::Kind;

void Initiative::approve(Date date) {
    if (stage != Stage::deciding || !strategy().allowsBuild()) return;
    stage = Stage::running;
    approved = date;
}

void Initiative::revise(std::string newNote) {
    if (stage != Stage::deciding) return;
    note = std::move(newNote);
    stage = Stage::preparing;
    // Research is not in the list, so its result outlives the revision, and the reset steps keep
    // their member.
    for (const Work work : {Kind::plan, Kind::tech, Kind::supply, Kind::market, Kind::sales, Kind::cost, Kind::proposal}) {
        if (Step* target = mutableStep(work)) {
            target->run.reset();
            target->question.reset();
            target->status = Status::waiting;
            target->result.clear();
        }
    }
}

void Initiative::drop() {
    if (stage != Stage::done) stage = Stage::dropped;
}

bool Initiative::canComplete() const {
    if (stage != Stage::running) return false;
    const std::vector<Work> works = execution();
    if (!trial) {
        // Outside a trial, a round without acceptance work needs no finished step at all.
        if (std::find(works.begin(), works.end(), Work(Kind::acceptance)) == works.end()) return true;
        const Step* acceptance = step(Kind::acceptance);
        return acceptance != nullptr && acceptance->status == Status::done;
    }
    for (const Work& work : works) {
        const Step* candidate = step(work);
        if (candidate == nullptr || candidate->status != Status::done) return false;
    }
    const Step* acceptance = step(Kind::acceptance);
    if (acceptance == nullptr) return false;
    // The pass mark must be the whole last line; a mark followed by further text does not count.
    const auto resultLines = Text::lines(acceptance->result, Text::EmptyLines::omit);
    if (resultLines.empty()) return false;
    return Text::trimmedOfWhitespace(resultLines.back()) == "【验收】通过";
}

void Initiative::complete() {
    if (canComplete() && !remainingPhase) stage = Stage::done;
}

}  // namespace brivel
