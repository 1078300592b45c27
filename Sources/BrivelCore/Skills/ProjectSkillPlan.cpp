/*
 * Works out, for the steps of an initiative, who does each one, which capability modules the order
 * gets and which recorded run belongs to it, and uses that to steer skill reviews. Two tables
 * translate a kind of work into a module id and a reference skill name. projectMethods() applies
 * them to the workspace's modules, projectPlan() calls it once per staffed step, and
 * projectReviewDuties() ranks the resulting plans by urgency. The Workspace methods here are
 * const: they read roles, modules and events and return fresh values.
 */
#include "BrivelCore/Skills/ProjectSkillPlan.hpp"

#include <algorithm>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Kind = Initiative::Work::Kind;

// A module that lists no effects counts as internal, because none_of is true for an empty range.
bool internalOnly(const Capability& module) {
    return std::none_of(module.effects.begin(), module.effects.end(), [](Capability::Effect effect) { return external(effect); });
}

// Lets projectMethods() keep modules with the code effect away from an order that may not write.
bool codes(const Capability& module) {
    return std::find(module.effects.begin(), module.effects.end(), Capability::Effect::code) != module.effects.end();
}

// The order's instruction without its leading "项目「…」· " mark, so the title selects nothing.
std::string projectText(const std::string& instruction) {
    // Compiled once and shared by later calls. The lazy .*? ends the title at the first "」· ", so
    // "项目「官网」· 比较报价" leaves "比较报价". Without the cut, a title containing a trigger word would pull
    // in modules the work itself never asked for.
    static const Regex mark(R"(^项目「.*?」·\s)");
    try {
        if (const auto match = mark.firstMatch(instruction)) return instruction.substr(match->end());
    } catch (const RegexSearchError&) {
        // A search that could not finish counts as no mark: the whole text stays.
    }
    return instruction;
}

}  // namespace

// Works in two stages: most kinds of work settle the module alone and ignore the role, while the
// kinds that break out of the switch are settled by the member's duty. A build step held by a 研发
// member gets "engineering-delivery", or "regression-check" if the title contains 测试. The switch
// has no default, so a kind added without a case would also end up in the duty table.
std::optional<std::string> ProjectSkillPlan::methodID(const Initiative::Work& work, const Role& role) {
    switch (work.kind) {
        case Kind::research: return "product-discovery";
        case Kind::plan:
        case Kind::proposal:
        case Kind::acceptance: return "product-handoff";
        case Kind::supply:
        case Kind::purchaseCheck: return "quote-compare";
        case Kind::market: return "market-validation";
        case Kind::sales: return "sales-pricing";
        case Kind::cost:
        case Kind::actualCost: return "project-costing";
        case Kind::content: return "content-draft";
        case Kind::leads: return "lead-analysis";
        case Kind::tech:
        case Kind::build:
        case Kind::operations:
        case Kind::package: break;
    }
    const std::string duty = role.duty();
    if (duty == "平台运维") return "ops-handoff";
    if (duty == "数据工程") return "data-check";
    if (duty == "算法研究") return "algorithm-check";
    if (duty == "研发") return role.title.find("测试") != std::string::npos ? "regression-check" : "engineering-delivery";
    if (duty == "市场") return "market-validation";
    if (duty == "销售") return "lead-analysis";
    if (duty == "财务") return "project-costing";
    if (duty == "采购") return "quote-compare";
    if (duty == "产品") return "product-handoff";
    if (duty == "HR") return "hr-matrix";
    // With no id, projectMethods() has no first module to place and treats the eligible ones
    // purely as candidates.
    return std::nullopt;
}

// These names are compared literally: projectMethods() searches for their distilled marker in a
// module's purpose, and skillCheckRequest() matches them against Source::key(). A changed spelling
// here silently ends both matches.
std::optional<std::string> ProjectSkillPlan::referenceSkill(const Initiative::Work& work) {
    switch (work.kind) {
        case Kind::research: return "interview-script";
        case Kind::tech: return "testing-strategy";
        case Kind::supply:
        case Kind::purchaseCheck: return "vendor-review";
        case Kind::market: return "cro";
        case Kind::sales:
        case Kind::leads: return "call-prep";
        case Kind::cost:
        case Kind::actualCost: return "xlsx";
        case Kind::build: return "verification-before-completion";
        case Kind::content: return "ab-testing";
        case Kind::operations: return "incident-response";
        case Kind::plan:
        case Kind::proposal:
        case Kind::acceptance: return "pre-mortem";
        case Kind::package: break;
    }
    return std::nullopt;
}

std::string ProjectSkillPlan::duty() const {
    if (member) return member->duty();
    return std::string(id.duty());
}

// A recorded run wins even when the member or the modules have changed since, so a step that has
// run keeps showing that run's label. "缺少负责人" appears only with neither a run nor a member.
std::string ProjectSkillPlan::label() const {
    if (recorded) return recorded->label;
    if (!member) return "缺少负责人";
    return SkillRun::methodsLabel(methods);
}

// Selects in two passes over the same eligible modules: first the one methodID() names, then at
// most one supplement found through the reference skill or the instruction's wording. The order of
// the result is therefore main method first. It may be empty, which projectReviewDuties() treats
// as urgent for a step that is not done.
std::vector<Capability> Workspace::projectMethods(const Assignment& order, const Initiative::Work& work,
                                                  bool canWrite) const {
    const std::string duty = order.role.duty();
    // Holds pointers into capabilities, which this const method leaves unchanged; modules are
    // copied only once chosen.
    std::vector<const Capability*> eligible;
    for (const Capability& module : capabilities) {
        if (module.duty != duty || module.stage != Capability::Stage::ready || module.connector ||
            CapabilityShelf::fixed().contains(module.id) || !internalOnly(module) || (!canWrite && codes(module))) {
            continue;
        }
        eligible.push_back(&module);
    }

    const std::optional<std::string> methodID = ProjectSkillPlan::methodID(work, order.role);
    std::vector<Capability> chosen;
    // The duty filter has already run, so an id alone is not enough. A research step asks for
    // "product-discovery", but a member whose duty differs from that module's gets nothing in this
    // pass.
    for (const Capability* module : eligible) {
        if (methodID && module->id == *methodID) chosen.push_back(*module);
    }

    const std::string text = projectText(order.instruction);
    const std::optional<std::string> skill =
        work.kind == Kind::package ? std::nullopt : ProjectSkillPlan::referenceSkill(work);
    std::vector<const Capability*> candidates;
    for (const Capability* module : eligible) {
        // The main method is already in the result and would otherwise appear twice if its own
        // triggers match the text.
        if (methodID && module->id == *methodID) continue;
        // A module counts as distilled from the reference skill only if it carries a version as
        // well as the marker; without a version it can still qualify through wanted().
        const bool distilled = skill && module->version && module->purpose.find(SkillReview::distilledMarker(*skill)) != std::string::npos;
        if (distilled || module->wanted(text)) candidates.push_back(module);
    }
    // An approved version beats a built-in text.
    const auto versioned = std::find_if(candidates.begin(), candidates.end(),
                                        [](const Capability* module) { return module->version.has_value(); });
    // Candidates stand in workspace order, so the first versioned one wins. From built-in A,
    // versioned B and versioned C, only B is added; with A alone, A is.
    if (versioned != candidates.end()) chosen.push_back(**versioned);
    else if (!candidates.empty()) chosen.push_back(*candidates.front());
    return chosen;
}

// Returns exactly one plan per step, in step order, even when nobody can do the step;
// projectReviewDuties() pairs plans and steps by index and relies on this.
std::vector<ProjectSkillPlan> Workspace::projectPlan(const Initiative& initiative,
                                                     const std::vector<SkillRun>& history) const {
    std::vector<const SkillRun*> runs;
    for (const SkillRun& run : history) {
        if (run.projectID == initiative.id) runs.push_back(&run);
    }
    const std::vector<Role> present = active();

    std::vector<ProjectSkillPlan> plans;
    for (const Initiative::Step& step : initiative.steps) {
        ProjectSkillPlan plan;
        plan.id = step.work;
        // A step that has left the waiting state stays with its recorded member. If that member is
        // no longer active or has no directory, the plan has no member rather than a substitute. A
        // waiting step is staffed afresh by projectMember(), even if it already names someone.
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
                // In a trial, write access comes from the trial's writers list together with the
                // codex engine, and the member's own writeEnabled setting is not consulted.
                base = initiative.trial ? initiative.trial->writers.contains(plan.member->rawValue) &&
                                              state->second.engine == Engine::codex
                                        : state->second.writeEnabled == true;
            }
            // Write access also depends on the work: build and operations need only base, while
            // package needs a trial too. Outside a trial a package step gets no code modules even
            // when its member may write.
            const bool canWrite = ((step.work.kind == Kind::build || step.work.kind == Kind::operations) && base) ||
                                  (step.work.kind == Kind::package && initiative.trial && base);
            plan.methods = projectMethods(Assignment(*plan.member, initiative.instruction(step.work)), step.work, canWrite);
        }

        if (step.run) {
            // Searches from the end so that the last entry wins if a run id occurs more than once
            // in the history.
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

// Lists duties in the order a review should consider them; choose() takes the first one that has a
// document available. A duty may occur several times, once per step that needs it.
std::vector<std::string> Workspace::projectReviewDuties(const std::vector<Initiative>& initiatives,
                                                        const std::vector<SkillRun>& history) const {
    std::vector<std::string> urgent;
    std::vector<std::string> later;
    for (const Initiative& initiative : initiatives) {
        if (initiative.stage != Initiative::Stage::preparing && initiative.stage != Initiative::Stage::running) continue;
        const std::vector<ProjectSkillPlan> plans = projectPlan(initiative, history);
        const std::vector<Initiative::Work> ready = initiative.ready();
        for (std::size_t index = 0; index < initiative.steps.size() && index < plans.size(); ++index) {
            const Initiative::Step& step = initiative.steps[index];
            const ProjectSkillPlan& plan = plans[index];
            // Without this check plan.duty() would fall back to the work's usual duty and list one
            // for which the step has no member.
            if (!plan.member) continue;
            // A failed step is urgent whatever its methods; an unfinished one is urgent when it
            // has none, even if it is still waiting.
            if (step.status == Initiative::Status::failed ||
                (step.status != Initiative::Status::done && plan.methods.empty())) {
                urgent.push_back(plan.duty());
            } else if (step.status == Initiative::Status::running ||
                       std::find(ready.begin(), ready.end(), step.work) != ready.end()) {
                later.push_back(plan.duty());
            }
        }
    }
    // Urgency outranks initiative order: a running 研发 step with methods in the first initiative
    // and a failed 采购 step in the second give 采购, 研发.
    urgent.insert(urgent.end(), later.begin(), later.end());
    return urgent;
}

// The watch's member is preferred, but only while still an active HR member with a directory.
// Otherwise a sole candidate is taken; with several, the result is empty instead of an arbitrary
// pick.
std::optional<Role> Workspace::skillManager(const std::optional<Routine>& watch) const {
    std::vector<Role> candidates;
    for (const Role& role : active()) {
        const auto state = roles.find(role);
        if (role.duty() == "HR" && state != roles.end() && state->second.directory) candidates.push_back(role);
    }
    if (watch && watch->member) {
        for (const Role& role : candidates) {
            if (role.rawValue == *watch->member) return role;
        }
    }
    if (candidates.size() == 1) return candidates.front();
    return std::nullopt;
}

// Goes from specific to general: a document matching both the duty and the work's reference skill,
// then any document for the duty, then a request to draft a new capability. Without a
// "skill-review" module there are no sources, so the last wording is used.
std::string Workspace::skillCheckRequest(const std::string& duty, const std::optional<Initiative::Work>& work) const {
    const auto review = std::find_if(capabilities.begin(), capabilities.end(),
                                     [](const Capability& module) { return module.id == "skill-review"; });
    const std::vector<SkillReview::Source> sources =
        review == capabilities.end() ? std::vector<SkillReview::Source>() : SkillReview::sources(*review);
    if (work && work->kind != Kind::package) {
        const std::optional<std::string> skill = ProjectSkillPlan::referenceSkill(*work);
        for (const SkillReview::Source& source : sources) {
            if (source.duty == duty && skill && source.key() == *skill) {
                return "评测技能，优先" + duty + "岗位的" + source.topic + "。仅用内置摘要和虚构案例。";
            }
        }
    }
    if (std::any_of(sources.begin(), sources.end(), [&](const SkillReview::Source& source) { return source.duty == duty; })) {
        return "评测技能，优先" + duty + "岗位。仅用内置摘要和虚构案例。";
    }
    // Opens with 给 and the duty, one of the forms by which learners() recognises the members
    // meant.
    return "给" + duty +
           "岗位加一个能力。为项目交付起草可复用的核验方法，列出适用范围、普通和异常验证步骤，等待审批。只用虚构案例，不访问项目资料。";
}

// Climbs from a delegated run to its initiative: the role's lead, the latest event listing the
// run, that event's parent run, and finally the build step the lead holds with that run. A break
// anywhere in the chain gives no result.
std::optional<Initiative> Workspace::projectParent(const Run& run, const std::vector<Initiative>& initiatives) const {
    const std::optional<Role> itsLead = lead(run.assignment.role);
    if (!itsLead) return std::nullopt;
    const auto event = std::find_if(events.rbegin(), events.rend(), [&](const GroupEvent& event) {
        return event.runs && std::find(event.runs->begin(), event.runs->end(), run.id) != event.runs->end();
    });
    // The parent must be set before the loop below: two empty optionals compare equal, so a build
    // step without a run would otherwise match an event without a parent.
    if (event == events.rend() || event->by != itsLead->rawValue || !event->parent) return std::nullopt;
    for (const Initiative& initiative : initiatives) {
        for (const Initiative::Step& step : initiative.steps) {
            if (step.work.kind == Kind::build && step.member == itsLead->rawValue && step.run == event->parent) {
                return initiative;
            }
        }
    }
    return std::nullopt;
}

}  // namespace brivel
