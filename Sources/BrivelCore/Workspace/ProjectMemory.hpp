#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// One item of a project's shared memory, written by an employee's run or received from a note
// that an outside agent tool left. Stored column by column, it has no JSON form of its own.
struct ProjectMemory {
    enum class Kind { decision, convention, progress, todo };

    // As an entry of `readers` it opens the item to every role.
    static constexpr std::string_view everyone = "全员";

    std::int64_t seq = 0;  // unique in the workspace; also the item's identity
    std::string project;   // the writer's project folder
    Kind kind = Kind::decision;
    std::string text;
    std::string employeeID;  // empty for an item received from an outside note
    std::string employee;    // "直接对话" (directTalkName) for an item from an outside note
    Engine engine = Engine::codex;
    std::optional<UUID> thread;
    std::optional<UUID> run;  // the run whose reply carried it
    Date created;
    std::optional<std::int64_t> outside;  // the outside note it was received from
    bool hidden = false;
    std::vector<std::string> readers;  // duty words of the roles that may read it besides the writer's
    bool retired = false;

    std::int64_t id() const { return seq; }

    bool operator==(const ProjectMemory&) const = default;
};

// The labels are the kinds' only text form: shown in prompts, stored, and accepted by the memory tool.
inline constexpr RawValues<ProjectMemory::Kind, 4> projectMemoryKindRawValues("Kind", {
    {ProjectMemory::Kind::decision, "决策"},
    {ProjectMemory::Kind::convention, "约定"},
    {ProjectMemory::Kind::progress, "进度"},
    {ProjectMemory::Kind::todo, "待办"},
});

inline constexpr std::array<ProjectMemory::Kind, 4> allProjectMemoryKinds = {
    ProjectMemory::Kind::decision, ProjectMemory::Kind::convention, ProjectMemory::Kind::progress,
    ProjectMemory::Kind::todo};

inline std::string_view rawValue(ProjectMemory::Kind kind) { return projectMemoryKindRawValues.rawValue(kind); }

}  // namespace brivel
