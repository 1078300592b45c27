#pragma once

#include <cstdint>
#include <string>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"

namespace brivel {

// A memory note that the memory tool left for a project and that the workspace has not taken in yet.
struct OutsideNote {
    std::int64_t id = 0;  // its row in `outside_memories`
    std::string project;
    ProjectMemory::Kind kind = ProjectMemory::Kind::decision;
    std::string text;
    Engine engine = Engine::codex;
    Date created;

    bool operator==(const OutsideNote&) const = default;
};

}  // namespace brivel
