// The skill plan of an initiative names the member of each step by the initiatives' own choice.
#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Skills/ProjectSkillPlan.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Kind = Initiative::Work::Kind;

}  // namespace

// Returns one entry per step in the order of the steps, with the member, the methods that member
// would use and the recorded skill run, each as far as it is known.
std::vector<ProjectSkillPlan> Workspace::projectPlan(const Initiative& initiative,
                                                     const std::vector<SkillRun>& history) const {
    // The pointers lead into `history`, which stays untouched during the call.
    std::vector<const SkillRun*> runs;
    for (const SkillRun& run : history) {
        if (run.projectID == initiative.id) runs.push_back(&run);
    }
    const std::vector<Role> present = active();

    std::vector<ProjectSkillPlan> plans;
    for (const Initiative::Step& step : initiative.steps) {
        ProjectSkillPlan plan;
        plan.id = step.work;
        // A step that has left the waiting state keeps the member recorded on it, even if the
        // choice would now fall on someone else. If that member is no longer active or has no
        // folder, the entry stays without a member. Other steps show the present choice.
        if (step.member && step.status != Initiative::Status::waiting) {
            for (const Role& role : present) {
                const auto state = roles.find(role);
                if (role.rawValue == *step.member && state != roles.end() && state->second.directory) plan.member = role;
                if (role.rawValue == *step.member) break;
            }
        } else {
            plan.member = projectMember(step.work, &initiative, std::nullopt);
        }

        if (plan.member) {
            bool base = false;
            if (const auto state = roles.find(*plan.member); state != roles.end()) {
                // Within a trial, its writer list and the Codex engine decide; outside one, the
                // member's own write setting does, and an unset value counts as no.
                base = initiative.trial ? initiative.trial->writers.contains(plan.member->rawValue) &&
                                              state->second.engine == Engine::codex
                                        : state->second.writeEnabled == true;
            }
            // The right to write takes effect only for building and operations, and for packages
            // only within a trial. Work of another kind gets read-only methods even for a writer.
            const bool canWrite = ((step.work.kind == Kind::build || step.work.kind == Kind::operations) && base) ||
                                  (step.work.kind == Kind::package && initiative.trial && base);
            plan.methods = projectMethods(Assignment(*plan.member, initiative.instruction(step.work)), step.work, canWrite);
        }

        if (step.run) {
            // Going backwards takes the last entry in the history for this run.
            for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
                if ((*run)->id == *step.run) {
                    plan.recorded = **run;
                    break;
                }
            }
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace brivel
