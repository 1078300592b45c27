#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Artifact.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoutineOccurrence.hpp"
#include "BrivelCore/Workspace/SearchHit.hpp"

namespace brivel {

// One entry of the group-chat log: what the user wrote, the work orders given out for it, the
// secretary's answers and each member's report. Events have no equality.
struct GroupEvent {
    // What happened.
    struct Kind {
        // Each case's payload is keyed by position: "_0", "_1", ...
        struct User {  // a message the user wrote
            std::string text;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("_0", self.text);
            }
        };
        struct Dispatch {  // the work orders given out for a message
            std::vector<Assignment> orders;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("_0", self.orders);
            }
        };
        struct Clarify {  // the secretary's question back or direct answer
            std::string text;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("_0", self.text);
            }
        };
        struct Report {  // a reply; one whose role is the team secretary is the secretary's reply
            Role role;
            std::string text;
            std::optional<Artifact> artifact;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("_0", self.role);
                field("_1", self.text);
                field("_2", self.artifact);
            }
        };

        std::variant<User, Dispatch, Clarify, Report> value;

        static Kind user(std::string text) { return {User{std::move(text)}}; }
        static Kind dispatch(std::vector<Assignment> orders) { return {Dispatch{std::move(orders)}}; }
        static Kind clarify(std::string text) { return {Clarify{std::move(text)}}; }
        static Kind report(Role role, std::string text, std::optional<Artifact> artifact = std::nullopt) {
            return {Report{std::move(role), std::move(text), std::move(artifact)}};
        }
    };

    // The project folder and topic words a message was routed with.
    struct Routing {
        std::string directory;
        std::set<std::string> topics;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("directory", self.directory);
            field("topics", self.topics);
        }
    };

    UUID id;
    Kind kind;
    std::optional<UUID> branchID;  // the chat branch the event was sent in
    std::optional<Date> sentAt;
    std::optional<bool> direct;  // the user addressed the message to one member
    std::optional<Routing> routing;
    std::optional<UUID> run;  // the run a member's report belongs to
    std::optional<std::vector<SearchHit>> hits;
    // Filled in later, after the event was logged:
    std::optional<std::vector<std::string>> secretaryActivity;
    std::optional<UUID> secretaryReplyID;
    std::optional<std::vector<ChatAttachment>> secretaryFiles;
    std::optional<bool> automatic;  // the system, not the user, sent the message
    std::optional<std::vector<UUID>> runs;  // the runs a dispatch started
    std::optional<RoutineOccurrence> routineOccurrence;  // filled in later
    std::optional<std::vector<UUID>> decisionIDs;        // filled in later
    std::optional<std::string> by;  // the role that gave the work when a lead delegated it
    std::optional<UUID> parent;     // the lead's run the work was delegated from

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("kind", self.kind);
        field("branchID", self.branchID);
        field("sentAt", self.sentAt);
        field("direct", self.direct);
        field("routing", self.routing);
        field("run", self.run);
        field("hits", self.hits);
        field("secretaryActivity", self.secretaryActivity);
        field("secretaryReplyID", self.secretaryReplyID);
        field("secretaryFiles", self.secretaryFiles);
        field("automatic", self.automatic);
        field("runs", self.runs);
        field("routineOccurrence", self.routineOccurrence);
        field("decisionIDs", self.decisionIDs);
        field("by", self.by);
        field("parent", self.parent);
    }
};

// {"user": {"_0": text}}, {"dispatch": {"_0": [orders]}}, {"clarify": {"_0": text}},
// {"report": {"_0": role, "_1": text, "_2": artifact (left out when absent)}}.
Json toJson(const GroupEvent::Kind& kind);
void fromJson(const Json& json, GroupEvent::Kind& kind);

}  // namespace brivel
