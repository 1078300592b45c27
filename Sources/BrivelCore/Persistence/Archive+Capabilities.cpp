#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel {

// Each operation changes a copy of the shelf and stores it only once every step that can fail has
// passed, so a refusal leaves the shelf, the decisions and the module list as they were.

void Archive::approve(const Decision& decision, const std::vector<Capability>& loaded) {
    const auto found = std::find_if(projects.decisions.begin(), projects.decisions.end(), [&](const Decision& candidate) {
        return candidate.id == decision.id && candidate.status == Decision::Status::open;
    });
    if (found == projects.decisions.end()) throw ClientError("这个能力已处理。");
    const auto request = CapabilityRequest::fromQuestion(found->question);
    if (!request) throw ClientError("这个能力已处理。");
    CapabilityShelf changed = shelf.value_or(CapabilityShelf());
    projects.check(*request);
    changed.add(*request, decision.employeeID, loaded);
    // Nothing below can fail.
    projects.settle(static_cast<std::size_t>(found - projects.decisions.begin()), "已启用");
    projects.capabilities = changed.over(loaded);
    shelf = std::move(changed);
}

void Archive::adopt(const CapabilityRequest& request, const std::vector<Capability>& loaded) {
    CapabilityShelf changed = shelf.value_or(CapabilityShelf());
    projects.check(request);
    changed.add(request, std::nullopt, loaded);
    projects.capabilities = changed.over(loaded);
    shelf = std::move(changed);
}

void Archive::use(std::optional<std::int64_t> number, const std::string& module, const std::vector<Capability>& loaded) {
    if (!shelf) return;
    CapabilityShelf changed = *shelf;
    changed.use(number, module);
    projects.capabilities = changed.over(loaded);
    shelf = std::move(changed);
}

}  // namespace brivel
