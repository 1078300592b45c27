#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Dispatch/Assignment.hpp"
#include "BrivelCore/Dispatch/Decision.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Memory/ProjectMemory.hpp"
#include "BrivelCore/Memory/RunRecord.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Skills/Capability.hpp"
#include "BrivelCore/Tools/HistoryThread.hpp"
#include "BrivelCore/Workspace/Artifact.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"

namespace brivel {

// The whole state of one AI team as a plain value: the live team or the demonstration team.
class Workspace {
public:
    // Whether a run is the member's current run or waits in its queue.
    enum class Progress { running, queued };

    // What linking a conversation does when the member's folder and the conversation's differ.
    enum class DirectoryChoice {
        requireMatch,  // refuse
        keepProject,   // keep the member's folder
        useSource,     // move the member to the conversation's folder
    };

    // A message previewed before it is sent.
    struct Preview {
        struct Ready {  // the work orders sending would create
            std::vector<Assignment> orders;
        };
        struct Recall {  // a recipient waits in the cache area and must be called back first
            Role role;
        };
        struct Clarify {  // a sentence to show; nothing is sent
            std::string text;
        };

        std::variant<Ready, Recall, Clarify> value;
    };

    // The roster; keys are members by identifier.
    std::map<Role, RoleState> roles;
    Role secretary = Role::secretary();
    std::vector<GroupEvent> events;  // the group-chat log, oldest first
    std::vector<Artifact> artifacts;
    std::vector<RunRecord> runs;
    std::vector<ProjectMemory> memories;
    std::vector<Decision> decisions;
    std::vector<Capability> capabilities;

    // A live team starts empty; the demonstration team starts with the sample roster, each member
    // in a fresh state, and the sample artifacts.
    explicit Workspace(bool live);

    bool live() const { return live_; }

    // Changes a member's engine, or with `reset` starts its session over. Ignored for the demo
    // team, an unknown member and a member with a run in progress.
    void configure(const Role& role, Engine engine, bool reset);
    // Binds a member to a folder, or unbinds it with none: parks the old folder's session and
    // revokes write access. False, and nothing changes, for the demo team, an unknown member and a
    // member with a run in progress.
    bool bind(const Role& role, const std::optional<std::string>& directory);
    // Links an outside Codex conversation as the origin of the member's session, so that its next
    // run branches it. False, and nothing changes, when the member cannot be linked.
    bool link(const HistoryThread& conversation, const Role& role, DirectoryChoice directoryChoice);
    // Clears every member's tool sessions, as after moving the team to another machine; with
    // `dropOrigins` the linked origins go too, else parked sessions keep only their origin.
    void reconnect(bool dropOrigins);

private:
    friend void fromJson(const Json& json, Workspace& workspace);

    // Per member, the topic-word sets of work it has finished; rebuilt after loading, never stored.
    std::map<Role, std::vector<std::set<std::string>>> completed_;
    bool live_;
};

// {"roles": [role, state, role, state, ...], "events", "artifacts", "live"}, all required. The
// secretary, the records kept in their own tables and the finished topics are not part of it:
// decoding gives them their defaults.
Json toJson(const Workspace& workspace);
void fromJson(const Json& json, Workspace& workspace);

}  // namespace brivel
