/*
 * Chooses the capabilities that go with an order. capabilitiesFor tries its cases in a fixed
 * sequence and the first that applies returns: project work, a local project question, a review,
 * writing a capability, and last the general match by duty in wanted. The employee's own open
 * decisions steer the last two cases, so they are gathered before either is tried.
 */
#include <algorithm>

#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

bool ready(const Capability& module) { return module.stage == Capability::Stage::ready; }

bool present(const auto& list) { return list && !list->empty(); }

}  // namespace

std::vector<Capability> Workspace::wanted(const Assignment& order, bool revising) const {
    const std::string duty = order.role.duty();
    std::vector<Capability> found;
    for (const Capability& module : capabilities) {
        if (module.duty != duty) continue;
        // An open hire question brings in employee-hire even when the instruction does not ask for
        // it, but on that route the module must be ready.
        if (module.wanted(order.instruction) || (revising && module.id == "employee-hire" && ready(module))) {
            found.push_back(module);
        }
    }
    return found;
}

std::vector<Capability> Workspace::capabilitiesFor(const Assignment& order, const std::optional<Initiative::Work>& projectWork,
                                                   bool canWrite) const {
    if (projectWork) return projectMethods(order, *projectWork, canWrite);

    // A plain question about the local projects, with nothing attached, gets only that module.
    if (!order.context && order.readOnly != true && !present(order.attachments) && !present(order.references)) {
        for (const Capability& module : capabilities) {
            if (module.localProjectQuery(order.instruction)) return {module};
        }
    }
    if (auto review = reviewMethod(order)) return {std::move(*review)};

    const std::vector<Decision> open = openDecisions();
    const auto own = [&](const Decision& decision) { return decision.employeeID == order.role.rawValue; };
    const bool revising = std::any_of(open.begin(), open.end(), [&](const Decision& decision) {
        return own(decision) && HireRequest::fromQuestion(decision.question).has_value();
    });

    // Writing is meant either when the context repeats, word for word, an open capability question
    // of this same employee, or when the instruction itself asks for it.
    const bool writing =
        (order.context && std::any_of(open.begin(), open.end(),
                                      [&](const Decision& decision) {
                                          return own(decision) && decision.question == *order.context &&
                                                 CapabilityRequest::fromQuestion(decision.question).has_value();
                                      })) ||
        CapabilityRequest::asked(order.instruction);
    if (writing) {
        const auto writer = std::find_if(capabilities.begin(), capabilities.end(), [](const Capability& module) {
            return module.id == "capability-write" && ready(module);
        });
        // With no ready writer the order falls through to the general match below.
        if (writer != capabilities.end()) {
            std::vector<Capability> chosen{*writer};
            const std::string duty = order.role.duty();
            for (const Capability& module : capabilities) {
                // At most one companion of the same duty joins the writer, the first in list order
                // that the instruction wants. The writer is skipped here so that it cannot appear
                // twice.
                if (module.duty != duty || module.id == "employee-hire" || module.id == "capability-write") continue;
                if (!module.wanted(order.instruction)) continue;
                chosen.push_back(module);
                break;
            }
            return chosen;
        }
    }

    std::vector<Capability> found = wanted(order, revising);
    const auto research = std::find_if(found.begin(), found.end(),
                                       [](const Capability& module) { return module.id == "demand-research"; });
    if (research != found.end()) {
        // Demand research goes with product discovery, whoever holds that module.
        const auto discovery = std::find_if(capabilities.begin(), capabilities.end(), [](const Capability& module) {
            return module.id == "product-discovery" && ready(module);
        });
        // This pair replaces everything else that was found. Without a ready product-discovery,
        // research stays among the ordinary matches.
        if (discovery != capabilities.end()) return {*research, *discovery};
    }
    // List order decides who stays: of matches A, B and C, only A and B are returned.
    if (found.size() > 2) found.resize(2);
    return found;
}

}  // namespace brivel
