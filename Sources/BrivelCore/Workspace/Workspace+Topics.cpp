#include "BrivelCore/Workspace/Workspace.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"

namespace brivel {

namespace {

constexpr std::size_t topicSetLimit = 40;
constexpr std::size_t reportHead = 4096;  // characters of a report searched for its task
constexpr std::size_t taskLimit = 512;    // characters of the task that give its topics

}  // namespace

void Workspace::remember(const Role& role, const std::set<std::string>& topics) {
    if (topics.empty()) return;
    auto& sets = completed_[role];
    sets.push_back(topics);
    if (sets.size() > topicSetLimit) sets.erase(sets.begin());
}

void Workspace::remember(const Artifact& artifact) {
    if (!live_) return;
    const auto entry = roles.find(artifact.role);
    if (entry == roles.end() || !entry->second.directory) return;

    const std::string head = Text::characterPrefix(artifact.body, reportHead);
    const std::size_t marker = head.find(Artifact::legacyTaskMarker);
    if (marker == std::string::npos) return;
    // The report names its project folder just before the task; a report of another folder
    // says nothing about the work done here.
    if (!std::string_view(head).substr(0, marker).ends_with(" · " + *entry->second.directory)) return;
    const std::string_view rest = std::string_view(head).substr(marker + Artifact::legacyTaskMarker.size());
    const std::string_view task = rest.substr(0, rest.find("\n\n"));
    remember(artifact.role, TermSet::of(Text::characterPrefix(task, taskLimit)));
}

void Workspace::restoreTopics(const std::optional<Role>& role) {
    if (!live_) return;
    for (const auto& artifact : artifacts) {
        if (!role || artifact.role == *role) remember(artifact);
    }

    // Artifacts already counted: the workspace's own and those of earlier events.
    std::set<std::string> counted;
    for (const auto& artifact : artifacts) counted.insert(artifact.id);
    for (const auto& event : events) restoreTopics(event, role, counted);
}

void Workspace::restoreTopics(const GroupEvent& event, const std::optional<Role>& role, std::set<std::string>& counted) {
    const auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value);
    if (report == nullptr) return;
    const bool concerned = !role || report->role == *role;
    if (concerned && !event.routing) {
        const auto& artifact = report->artifact;
        if (artifact && artifact->role == report->role && artifact->isLegacyRunReport() && !counted.contains(artifact->id)) {
            remember(*artifact);
        }
    } else if (concerned) {
        const auto entry = roles.find(report->role);
        if (entry != roles.end() && entry->second.directory == event.routing->directory) {
            remember(report->role, event.routing->topics);
        }
    }
    if (report->artifact) counted.insert(report->artifact->id);
}

}  // namespace brivel
