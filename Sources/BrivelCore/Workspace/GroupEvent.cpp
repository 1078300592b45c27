/*
 * Writes and reads an event's kind as a JSON object whose single key names the case and holds its
 * fields.
 */
#include "BrivelCore/Workspace/GroupEvent.hpp"

namespace brivel {

Json toJson(const GroupEvent::Kind& kind) {
    // Picked by the variant's index, so the order must match its alternatives, and also the list
    // and switch in fromJson.
    static constexpr std::string_view names[] = {"user", "dispatch", "clarify", "report"};
    return encodeCase(names[kind.value.index()],
                      std::visit([](const auto& value) { return encodeFields(value); }, kind.value));
}

void fromJson(const Json& json, GroupEvent::Kind& kind) {
    const JsonCaseDecoder cases(json, "Kind", {"user", "dispatch", "clarify", "report"});
    const JsonObjectDecoder payload = cases.payload();
    const auto read = [&]<class Case>(Case value) {
        // Decoded before the assignment, so a throw leaves the old kind in place.
        decodeFields(payload, value);
        kind.value = std::move(value);
    };
    switch (cases.index()) {
        case 0: return read(GroupEvent::Kind::User());
        case 1: return read(GroupEvent::Kind::Dispatch());
        case 2: return read(GroupEvent::Kind::Clarify());
        default: return read(GroupEvent::Kind::Report());
    }
}

}  // namespace brivel
