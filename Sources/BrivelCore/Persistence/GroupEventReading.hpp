#pragma once

#include <optional>
#include <string_view>

#include "BrivelCore/Workspace/GroupEvent.hpp"

// Reading a stored group-chat event is most of the work of loading a team or answering a
// conversation call. The shapes the workbench writes for nearly every event are read straight off
// the parser; every other body goes through the general JSON tree and the event's fromJson.
namespace brivel::GroupEventReading {

// The event a stored body holds: the same value, and for a body that does not decode the same
// DecodingError, as decodeJson<GroupEvent>(body). The second form writes it over `event`.
GroupEvent decode(std::string_view body);
void decode(std::string_view body, GroupEvent& event);

// True, with the event written over `event`, when the body is valid JSON of the usual shapes and
// decodes; false for anything else, which the general path then reads, and `event` is left in
// no particular state. Never throws for a body's content.
bool usual(std::string_view body, GroupEvent& event);

}  // namespace brivel::GroupEventReading
