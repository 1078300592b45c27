#include <algorithm>

#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

std::vector<Engine> Workspace::lineup(const Assignment& order) const {
    const auto entry = roles.find(order.role);
    if (entry == roles.end()) return {};
    if (order.modelChoice) return {order.modelChoice->engine};
    const RoleState& state = entry->second;
    if (state.engine == Engine::claude) return {Engine::claude};

    const bool visual = order.attachments && std::any_of(order.attachments->begin(), order.attachments->end(),
                                                         [](const ChatAttachment& a) { return a.visual(); });
    std::vector<Engine> engines{state.engine};
    for (const auto& backup : state.backups()) {
        if (backup.engine == state.engine) continue;
        if (state.writeEnabled == true && !backup.write && order.readOnly != true) continue;
        if (visual && !supportsImages(backup.engine)) continue;
        engines.push_back(backup.engine);
    }
    if (order.web == true) {
        std::erase(engines, Engine::cursor);
        if (engines.empty()) engines = {Engine::codex, Engine::claude};
    }
    return engines;
}

void Workspace::handOver(const Run& run, Engine from, Engine to, std::string_view reason, std::optional<Date> started,
                         std::optional<std::vector<std::string>> files) {
    if (!live_) return;
    const auto entry = roles.find(run.assignment.role);
    if (entry == roles.end() || !entry->second.current || entry->second.current->id != run.id) return;
    const Role& member = entry->first;
    RoleState& state = entry->second;

    const UUID leg;  // the record of the interrupted leg, not the run
    const RoleState seated = state.seat(from);
    if (seated.directory) {
        runs.push_back(RunRecord{leg, member.rawValue, member.title, seated.engine, *seated.directory, seated.thread(),
                                 started, Date::now(), RunRecord::Outcome::stopped, run.assignment.instruction,
                                 std::move(files)});
    }
    std::string message = std::string(rawValue(from)) + " " + std::string(reason) + "，由 " + std::string(rawValue(to)) +
                          " 带着对话记录接手，任务继续。";
    state.history.push_back(message);

    GroupEvent report;
    report.kind = GroupEvent::Kind::report(member, std::move(message));
    report.run = leg;
    events.push_back(std::move(report));
}

}  // namespace brivel
