#include "BrivelCore/Workspace/GroupEvent.hpp"

namespace brivel {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments by itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

Json toJson(const GroupEvent::Kind& kind) {
    return std::visit(
        Overloaded{
            [](const GroupEvent::Kind::User& user) { return encodeCase("user", JsonObject{{"_0", toJson(user.text)}}); },
            [](const GroupEvent::Kind::Dispatch& dispatch) {
                return encodeCase("dispatch", JsonObject{{"_0", toJson(dispatch.orders)}});
            },
            [](const GroupEvent::Kind::Clarify& clarify) {
                return encodeCase("clarify", JsonObject{{"_0", toJson(clarify.text)}});
            },
            [](const GroupEvent::Kind::Report& report) {
                return encodeCase("report", JsonObjectEncoder()
                                                .field("_0", report.role)
                                                .field("_1", report.text)
                                                .field("_2", report.artifact)
                                                .take());
            },
        },
        kind.value);
}

void fromJson(const Json& json, GroupEvent::Kind& kind) {
    const JsonCaseDecoder cases(json, "Kind", {"user", "dispatch", "clarify", "report"});
    const JsonObjectDecoder payload = cases.payload();
    switch (cases.index()) {
        case 0: {
            GroupEvent::Kind::User user;
            payload.required("_0", user.text);
            kind.value = std::move(user);
            return;
        }
        case 1: {
            GroupEvent::Kind::Dispatch dispatch;
            payload.required("_0", dispatch.orders);
            kind.value = std::move(dispatch);
            return;
        }
        case 2: {
            GroupEvent::Kind::Clarify clarify;
            payload.required("_0", clarify.text);
            kind.value = std::move(clarify);
            return;
        }
        default: {
            GroupEvent::Kind::Report report;
            payload.required("_0", report.role);
            payload.required("_1", report.text);
            payload.optional("_2", report.artifact);
            kind.value = std::move(report);
            return;
        }
    }
}

Json toJson(const GroupEvent::Routing& routing) {
    return JsonObjectEncoder().field("directory", routing.directory).field("topics", routing.topics).take();
}

void fromJson(const Json& json, GroupEvent::Routing& routing) {
    const JsonObjectDecoder decoder(json);
    decoder.required("directory", routing.directory);
    decoder.required("topics", routing.topics);
}

Json toJson(const GroupEvent& event) {
    return JsonObjectEncoder()
        .field("id", event.id)
        .field("kind", event.kind)
        .field("branchID", event.branchID)
        .field("sentAt", event.sentAt)
        .field("direct", event.direct)
        .field("routing", event.routing)
        .field("run", event.run)
        .field("hits", event.hits)
        .field("secretaryActivity", event.secretaryActivity)
        .field("secretaryReplyID", event.secretaryReplyID)
        .field("secretaryFiles", event.secretaryFiles)
        .field("automatic", event.automatic)
        .field("runs", event.runs)
        .field("routineOccurrence", event.routineOccurrence)
        .field("decisionIDs", event.decisionIDs)
        .field("by", event.by)
        .field("parent", event.parent)
        .take();
}

void fromJson(const Json& json, GroupEvent& event) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", event.id);
    decoder.required("kind", event.kind);
    decoder.optional("branchID", event.branchID);
    decoder.optional("sentAt", event.sentAt);
    decoder.optional("direct", event.direct);
    decoder.optional("routing", event.routing);
    decoder.optional("run", event.run);
    decoder.optional("hits", event.hits);
    decoder.optional("secretaryActivity", event.secretaryActivity);
    decoder.optional("secretaryReplyID", event.secretaryReplyID);
    decoder.optional("secretaryFiles", event.secretaryFiles);
    decoder.optional("automatic", event.automatic);
    decoder.optional("runs", event.runs);
    decoder.optional("routineOccurrence", event.routineOccurrence);
    decoder.optional("decisionIDs", event.decisionIDs);
    decoder.optional("by", event.by);
    decoder.optional("parent", event.parent);
}

}  // namespace brivel
