#pragma once

#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// One exchange of an outside tool's session: what the user said and the tool's reply, both
// cleaned and masked.
struct ToolTurn {
    Engine engine = Engine::codex;
    std::string session;  // the tool's session identifier
    std::string user;
    std::string reply;
    Date date;  // when the user spoke, else the session's change time

    bool operator==(const ToolTurn&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("engine", self.engine);
        field("session", self.session);
        field("user", self.user);
        field("reply", self.reply);
        field("date", self.date);
    }
};

}  // namespace brivel
