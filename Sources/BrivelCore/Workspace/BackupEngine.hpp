#pragma once

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// One backup engine of a member, tried when its own engine cannot go on.
struct BackupEngine {
    Engine engine = Engine::codex;
    bool write = false;  // may take over work that changes the project folder

    bool operator==(const BackupEngine&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("engine", self.engine);
        field("write", self.write);
    }
};

}  // namespace brivel
