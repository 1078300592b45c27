#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/ReadMark.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// One catalogued session of an outside tool, as stored in `tool_sessions.data`.
struct ToolSession {
    Engine engine = Engine::codex;
    std::string session;  // the tool's own identifier
    std::string title;
    std::string folder;   // the working folder as the tool recorded it
    bool remote = false;  // ran in a workspace on another machine
    Date changed;         // the last activity
    std::int64_t exchanges = 0;  // user turns with a non-empty text
    std::vector<TeamResource::Topic> topics;  // most frequent first
    bool secret = false;  // the session's text matched the secret pattern
    std::vector<std::string> glimpse;  // short lines quoted from the user texts
    std::string stamp;    // which state of the source the record describes
    std::optional<ReadMark> mark;
    std::optional<std::string> latestAnswerKey;

    // The record's identity: the engine's stored text, ":" and `session` ("Codex:…").
    std::string id() const;
    // Whether the stamp begins with "r5 ".
    bool upToDate() const;
    // The folder's last component ("未知文件夹" without one); for a remote session its last two.
    std::string place() const;

    bool operator==(const ToolSession&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("engine", self.engine);
        field("session", self.session);
        field("title", self.title);
        field("folder", self.folder);
        field("remote", self.remote);
        field("changed", self.changed);
        field("exchanges", self.exchanges);
        field("topics", self.topics);
        field("secret", self.secret);
        field("glimpse", self.glimpse);
        field("stamp", self.stamp);
        field("mark", self.mark);
        field("latestAnswerKey", self.latestAnswerKey);
    }
};

}  // namespace brivel
