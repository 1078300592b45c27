#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Workspace/HistoryThread.hpp"

namespace brivel {

class RoleState;
struct ProjectTrial;

// Where an employee's run works and which conversations it continues. A linked origin
// conversation is only ever a Codex thread that is not the employee's own session; every way of
// making a context checks that, and none of them touches the file system except the trial's.
struct ProjectContext {
    std::string directory;               // absolute project folder
    std::optional<UUID> thread;          // the employee's own tool session
    std::optional<HistoryThread> source;  // the linked origin conversation, context only

    // From a role's stored state and the origin conversation looked up for it. ClientError
    // "请先选择项目目录。", "找不到已关联的原对话，请刷新 Codex 会话或重新关联。" or
    // "会话来源冲突，请重新关联。".
    ProjectContext(const RoleState& state, std::optional<HistoryThread> source);
    // The delivery folder of an offline trial round, after the trial's own check.
    explicit ProjectContext(const ProjectTrial& trial);
    // From a run's own arguments; ClientError "会话来源冲突，请重新关联。".
    ProjectContext(std::string directory, std::optional<UUID> thread, std::optional<HistoryThread> source,
                   Engine engine);

    // The lines that tell the agent where it works, without a final line feed; UUIDs lower case.
    std::string description() const;

    // A warning about a chosen project folder: moved, unreadable or without visible entries.
    static std::optional<std::string> directoryWarning(const std::string& directory);

    bool operator==(const ProjectContext&) const = default;
};

}  // namespace brivel
